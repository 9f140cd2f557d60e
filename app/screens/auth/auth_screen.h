#pragma once
// The sign-in screen the router shows while nobody is signed in: registration first, the sign-in form, and the
// two-factor code step, on one screen. It never navigates: a successful sign-in sets the signed-in user and the
// router replaces this screen. Every refusal of the service becomes one line of text in the user's language.

#include "widgets/localised_widget.h"

#include <QPointer>
#include <QString>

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

class AuthScreen : public LocalisedWidget {
    Q_OBJECT
public:
    explicit AuthScreen(AppContext& context, QWidget* parent = nullptr);

    bool isRegisterMode() const { return _registerMode; }
    bool isBusy() const { return _busy; }
    bool isPasswordObscured() const { return _passwordObscured; }
    bool isCodeStep() const { return _codeStep; }
    // The red line under the inputs, when one is shown.
    const std::optional<QString>& errorLine() const { return _error; }

protected:
    void retranslate(const L& l) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What a failed registration or sign-in leads to: the code step, or a line of text.
    struct Outcome {
        bool toCodeStep = false;
        QString text;
    };
    static Outcome _outcomeOf(const L& texts, std::exception_ptr failure);

    QCoro::Task<> _submit();
    void _fieldDecoration(AuthField* field, const QString& label, const QColor& fill, const QColor& labelColor,
                          const QColor& focusColor);
    void _switchMode();
    void _togglePasswordObscured();
    void _leaveCodeStep();
    void _applyTheme();
    // Texts and visibility from the state fields; inputs are never rebuilt.
    void _refresh();

    AppContext& _context;

    bool _registerMode = true;
    bool _busy = false;
    bool _passwordObscured = true;
    bool _codeStep = false;
    std::optional<QString> _error;
    // The line says that the service ended the last session (re-read with the language).
    bool _sessionEndedShown = false;

    QLabel* _logo;
    QLabel* _title;
    QLabel* _subtitle;
    QFrame* _notice;
    MaterialIcon* _noticeIcon;
    QLabel* _noticeText;
    AuthField* _username;
    AuthField* _tag;
    AuthField* _password;
    AuthField* _code;
    QToolButton* _eye;
    QPushButton* _back;
    QLabel* _errorLabel;
    QPushButton* _mainButton;
    ProgressSpinner* _spinner;
    QPushButton* _switchLink;
};
