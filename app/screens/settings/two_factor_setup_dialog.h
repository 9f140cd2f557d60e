#pragma once
// Enrolment in two-factor verification: shows the key the service generated with copy actions for the key and the
// enrolment link, and takes the first code from the authenticator app. Closes with true once the service accepted a
// code; a refused code keeps it open with an error line.

#include "screens/settings/localised_widget.h"

#include <qcoro/qcorotask.h>

class ApiClient;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TwoFactorSetupDialog : public LocalisedWidget {
    Q_OBJECT
public:
    TwoFactorSetupDialog(LocaleProvider& locale, ApiClient& api, QString secret, QString otpauthUrl,
                         QWidget* parent = nullptr);

    QLineEdit* codeField() const { return code_; }
    QLabel* errorLine() const { return error_; }
    QLabel* secretLabel() const { return secretLabel_; }
    QToolButton* copyKeyButton() const { return copyKey_; }
    QPushButton* copyLinkButton() const { return copyLink_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* enableButton() const { return enable_; }

    // Sends the code as typed, without white space at both ends.
    QCoro::Task<> submit();

protected:
    void retranslate(const L& l) override;

private:
    ApiClient& api_;
    const QString secret_;
    const QString otpauthUrl_;
    bool wrongCode_ = false;
    QLabel* title_;
    QLabel* hint_;
    QLabel* secretLabel_;
    QToolButton* copyKey_;
    QPushButton* copyLink_;
    QLineEdit* code_;
    QLabel* codeLabel_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* enable_;
};
