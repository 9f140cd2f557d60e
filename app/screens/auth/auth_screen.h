#pragma once
// The sign-in screen the router shows while nobody is signed in: registration first, the sign-in form, and the
// two-factor code step, on one screen. It never navigates: a successful sign-in sets the signed-in user and the
// router replaces this screen. Every refusal of the service becomes one line of text in the user's language.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

struct AppContext;
class AuthField;
class L;
class MaterialIcon;
class ProgressSpinner;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

class AuthScreen : public QWidget {
    Q_OBJECT
public:
    explicit AuthScreen(AppContext& context, QWidget* parent = nullptr);

    bool isRegisterMode() const { return registerMode; }
    bool isBusy() const { return busy; }
    bool isPasswordObscured() const { return passwordObscured; }
    bool isCodeStep() const { return codeStep; }
    // The red line under the inputs, when one is shown.
    const std::optional<QString>& errorLine() const { return error; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What a failed registration or sign-in leads to: the code step, or a line of text.
    struct Outcome {
        bool toCodeStep = false;
        QString text;
    };
    static Outcome outcomeOf(const L& texts, std::exception_ptr failure);

    QCoro::Task<> _submit();
    void _fieldDecoration(AuthField* field, const QString& label, const QColor& fill, const QColor& labelColor,
                          const QColor& focusColor);
    void switchMode();
    void togglePasswordObscured();
    void leaveCodeStep();
    void applyTheme();
    // Texts and visibility from the state fields; inputs are never rebuilt.
    void refresh();
    const L& texts() const;

    AppContext& context_;

    bool registerMode = true;
    bool busy = false;
    bool passwordObscured = true;
    bool codeStep = false;
    std::optional<QString> error;

    QLabel* logo_;
    QLabel* title_;
    QLabel* subtitle_;
    QFrame* notice_;
    MaterialIcon* noticeIcon_;
    QLabel* noticeText_;
    AuthField* username_;
    AuthField* tag_;
    AuthField* password_;
    AuthField* code_;
    QToolButton* eye_;
    QPushButton* back_;
    QLabel* errorLabel_;
    QPushButton* mainButton_;
    ProgressSpinner* spinner_;
    QPushButton* switchLink_;
};
