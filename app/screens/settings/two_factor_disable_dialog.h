#pragma once
// Switching two-factor verification off, confirmed with the account password. Closes with true once the service
// accepted the password; a refused one keeps it open with an error line.

#include "screens/settings/two_factor_dialog.h"

#include <qcoro/qcorotask.h>

class ApiClient;
class QLabel;
class QLineEdit;
class QPushButton;

class TwoFactorDisableDialog : public TwoFactorDialog {
    Q_OBJECT
public:
    TwoFactorDisableDialog(LocaleProvider& locale, ApiClient& api, QWidget* parent = nullptr);

    QLineEdit* passwordField() const { return _password; }
    QPushButton* disableButton() const { return _disable; }

protected:
    void retranslate(const L& l) override;
    QCoro::Task<ApiResponse> _send(ApiClient& api) override;
    QString _refusal(const L& l) const override;

private:
    QLabel* _passwordLabel;
    QLineEdit* _password;
    QPushButton* _disable;
};
