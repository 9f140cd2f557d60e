#pragma once
// Enrolment in two-factor verification: shows the key the service generated with copy actions for the key and the
// enrolment link, and takes the first code from the authenticator app. Closes with true once the service accepted a
// code; a refused code keeps it open with an error line.

#include "screens/settings/two_factor_dialog.h"

#include <qcoro/qcorotask.h>

class ApiClient;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TwoFactorSetupDialog : public TwoFactorDialog {
    Q_OBJECT
public:
    TwoFactorSetupDialog(LocaleProvider& locale, ApiClient& api, QString secret, QString otpauthUrl,
                         QWidget* parent = nullptr);

    QLineEdit* codeField() const { return _code; }
    QLabel* secretLabel() const { return _secretLabel; }
    QToolButton* copyKeyButton() const { return _copyKey; }
    QPushButton* copyLinkButton() const { return _copyLink; }
    QPushButton* enableButton() const { return _enable; }

protected:
    void retranslate(const L& l) override;
    QCoro::Task<ApiResponse> _send(ApiClient& api) override;
    QString _refusal(const L& l) const override;

private:
    const QString _secret;
    const QString _otpauthUrl;
    QLabel* _hint;
    QLabel* _secretLabel;
    QToolButton* _copyKey;
    QPushButton* _copyLink;
    QLineEdit* _code;
    QLabel* _codeLabel;
    QPushButton* _enable;
};
