#pragma once
// Switching two-factor verification off, confirmed with the account password. Closes with true once the service
// accepted the password; a refused one keeps it open with an error line.

#include "widgets/form_dialog.h"

#include <qcoro/qcorotask.h>

class ApiClient;
class QLabel;
class QLineEdit;
class QPushButton;

class TwoFactorDisableDialog : public FormDialog {
    Q_OBJECT
public:
    TwoFactorDisableDialog(LocaleProvider& locale, ApiClient& api, QWidget* parent = nullptr);

    QLineEdit* passwordField() const { return _password; }
    QLabel* errorLine() const { return _error; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* disableButton() const { return _disable; }

    // Sends the password exactly as typed.
    QCoro::Task<> submit();

protected:
    void retranslate(const L& l) override;

private:
    ApiClient& _api;
    bool _wrongPassword = false;
    QLabel* _passwordLabel;
    QLineEdit* _password;
    QLabel* _error;
    QPushButton* _cancel;
    QPushButton* _disable;
};
