#pragma once
// The dialog behind the rail's add tile: create a server (a name and an optional icon) or join one with an invite
// code. It talks to the service itself and closes with the id of the server that was created or joined.

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

struct AppContext;
class ProgressSpinner;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

class CreateOrJoinServerDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;
    static constexpr int kIconRadius = 32;

    // Shows the dialog over `from`'s window; none when it was cancelled or dismissed.
    static QCoro::Task<std::optional<QString>> open(AppContext& context, QWidget* from);

    CreateOrJoinServerDialog(AppContext& context, QWidget* parent = nullptr);

    void setJoinMode(bool join);
    // A picked picture; empty bytes change nothing.
    void setIcon(QByteArray bytes, QString fileName);

    QCoro::Task<> _submit();

    bool joinMode() const { return joinMode_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QByteArray>& iconBytes() const { return iconBytes_; }
    QPushButton* createModeButton() const { return createMode_; }
    QPushButton* joinModeButton() const { return joinModeButton_; }
    QLineEdit* nameInput() const { return name_; }
    QLineEdit* codeInput() const { return code_; }
    QToolButton* iconButton() const { return icon_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QPushButton* primaryButton() const { return primary_; }
    QPushButton* cancelButton() const { return cancel_; }
    ProgressSpinner* spinner() const { return spinner_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> _pickIcon();
    void retranslate();
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void paintIcon();
    void onSubmit();
    void onPickIcon();

    AppContext& context_;
    bool joinMode_ = false;
    bool busy_ = false;
    std::optional<QString> error_;
    std::optional<QByteArray> iconBytes_;
    std::optional<QString> iconFileName_;

    QLabel* title_;
    QPushButton* createMode_;
    QPushButton* joinModeButton_;
    QStackedWidget* pages_;
    QToolButton* icon_;
    QLabel* iconCaption_;
    QLabel* nameCaption_ = nullptr;
    QLineEdit* name_;
    QLabel* starterNote_;
    QLabel* codeCaption_ = nullptr;
    QLineEdit* code_;
    QLabel* errorLabel_;
    QPushButton* cancel_;
    QPushButton* primary_;
    ProgressSpinner* spinner_;
};
