#pragma once
// The dialog behind the rail's add tile: create a server (a name and an optional icon) or join one with an invite
// code. It talks to the service itself and closes with the id of the server that was created or joined.

#include "widgets/form_dialog.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

struct AppContext;
class ProgressSpinner;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

class CreateOrJoinServerDialog : public FormDialog {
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

    bool joinMode() const { return _joinMode; }
    bool busy() const { return _busy; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QByteArray>& iconBytes() const { return _iconBytes; }
    QPushButton* createModeButton() const { return _createMode; }
    QPushButton* joinModeButton() const { return _joinModeButton; }
    QLineEdit* nameInput() const { return _name; }
    QLineEdit* codeInput() const { return _code; }
    QToolButton* iconButton() const { return _icon; }
    QLabel* errorLabel() const { return _errorLabel; }
    QPushButton* primaryButton() const { return _primary; }
    QPushButton* cancelButton() const { return _cancel; }
    ProgressSpinner* spinner() const { return _spinner; }

protected:
    void showEvent(QShowEvent* event) override;
    void retranslate(const L& l) override;

private:
    QCoro::Task<> _pickIcon();
    void _setBusy(bool busy);
    void _setError(std::optional<QString> error);
    void _paintIcon();
    void _onSubmit();
    void _onPickIcon();

    AppContext& _context;
    bool _joinMode = false;
    bool _busy = false;
    std::optional<QString> _error;
    std::optional<QByteArray> _iconBytes;
    std::optional<QString> _iconFileName;

    QPushButton* _createMode;
    QPushButton* _joinModeButton;
    QStackedWidget* _pages;
    QToolButton* _icon;
    QLabel* _iconCaption;
    QLabel* _nameCaption = nullptr;
    QLineEdit* _name;
    QLabel* _starterNote;
    QLabel* _codeCaption = nullptr;
    QLineEdit* _code;
    QLabel* _errorLabel;
    QPushButton* _cancel;
    QPushButton* _primary;
    ProgressSpinner* _spinner;
};
