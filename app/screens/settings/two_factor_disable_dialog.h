#pragma once
// Switching two-factor verification off, confirmed with the account password. Closes with true once the service
// accepted the password; a refused one keeps it open with an error line.

#include "screens/settings/localised_widget.h"

#include <qcoro/qcorotask.h>

class ApiClient;
class QLabel;
class QLineEdit;
class QPushButton;

class TwoFactorDisableDialog : public LocalisedWidget {
    Q_OBJECT
public:
    TwoFactorDisableDialog(LocaleProvider& locale, ApiClient& api, QWidget* parent = nullptr);

    QLineEdit* passwordField() const { return password_; }
    QLabel* errorLine() const { return error_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* disableButton() const { return disable_; }

    // Sends the password exactly as typed.
    QCoro::Task<> submit();

protected:
    void retranslate(const L& l) override;

private:
    ApiClient& api_;
    bool wrongPassword_ = false;
    QLabel* title_;
    QLabel* passwordLabel_;
    QLineEdit* password_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* disable_;
};
