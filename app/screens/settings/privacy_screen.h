#pragma once
// Privacy: the lock PIN of this device (changed through the PIN pad), two-factor verification of the account (set up
// with the key the service generates, removed with the password) and who may send the user friend requests.

#include "screens/settings/settings_page_frame.h"

#include "widgets/tap_action.h"

#include <qcoro/qcorotask.h>

#include <array>

class MaterialIcon;
class QPushButton;
class QRadioButton;
class SettingsEntry;

class PrivacyScreen : public SettingsPageFrame {
    Q_OBJECT
public:
    // The policies in the order they are shown, as the service names them.
    static const std::array<QString, 3>& policies();

    explicit PrivacyScreen(AppContext& context, QWidget* parent = nullptr);

    const QString& friendRequestPolicy() const { return friendRequestPolicy_; }
    bool totpEnabled() const { return totpEnabled_; }

    // Marks and sends the friend-request policy.
    QCoro::Task<> _update(QString policy);
    QCoro::Task<> _changePin();
    QCoro::Task<> _enable2fa();
    QCoro::Task<> _disable2fa();

    SettingsEntry* changePinEntry() const { return changePin_; }
    SettingsEntry* twoFactorEntry() const { return twoFactor_; }
    QPushButton* twoFactorButton() const { return twoFactorButton_; }
    QRadioButton* policyEntry(const QString& policy) const;

protected:
    void retranslate(const L& l) override;

private:
    TapAction changePinTap_;
    TapAction twoFactorTap_;
    QCoro::Task<> load();
    // Pushes the PIN pad and waits until it reports done (true) or is left otherwise (false).
    QCoro::Task<bool> runLockPage(bool setupMode);
    void showValues();
    void onTwoFactorButton();

    QString friendRequestPolicy_ = QStringLiteral("everyone");
    bool totpEnabled_ = false;

    QLabel* appLockHeading_;
    SettingsEntry* changePin_;
    QLabel* twoFactorHeading_;
    SettingsEntry* twoFactor_;
    MaterialIcon* shield_;
    QPushButton* twoFactorButton_;
    QLabel* friendsHeading_;
    std::array<QRadioButton*, 3> policyEntries_{};
};
