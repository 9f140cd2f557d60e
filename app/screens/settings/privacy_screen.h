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

    const QString& friendRequestPolicy() const { return _friendRequestPolicy; }
    bool totpEnabled() const { return _totpEnabled; }

    // Marks and sends the friend-request policy.
    QCoro::Task<> _update(QString policy);
    QCoro::Task<> _changePin();
    QCoro::Task<> _enable2fa();
    QCoro::Task<> _disable2fa();

    SettingsEntry* changePinEntry() const { return _changePinEntry; }
    SettingsEntry* twoFactorEntry() const { return _twoFactor; }
    QPushButton* twoFactorButton() const { return _twoFactorButton; }
    QRadioButton* policyEntry(const QString& policy) const;

protected:
    void retranslate(const L& l) override;

private:
    TapAction _changePinTap;
    TapAction _twoFactorTap;
    QCoro::Task<> _load();
    // Pushes the PIN pad and waits until it reports done (true) or is left otherwise (false).
    QCoro::Task<bool> _runLockPage(bool setupMode);
    void _showValues();
    void _onTwoFactorButton();

    QString _friendRequestPolicy = QStringLiteral("everyone");
    bool _totpEnabled = false;

    QLabel* _appLockHeading;
    SettingsEntry* _changePinEntry;
    QLabel* _twoFactorHeading;
    SettingsEntry* _twoFactor;
    MaterialIcon* _shield;
    QPushButton* _twoFactorButton;
    QLabel* _friendsHeading;
    std::array<QRadioButton*, 3> _policyEntries{};
};
