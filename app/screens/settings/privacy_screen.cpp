/*
 * Builds the privacy page and runs its three actions against the service and the device lock. The
 * constructor lays out the PIN row, the two-factor row and one radio entry per policy, shows the
 * initial values, then starts _load, which replaces them with the account's values from api.me.
 * Every change of state goes through _showValues, which marks the policy, colours the shield and
 * the button and reruns retranslate so the texts follow _totpEnabled. The PIN change and the
 * two-factor actions are coroutines started through a TapAction, and each checks its QPointer
 * after every await because the page may be gone by then.
 */
#include "screens/settings/privacy_screen.h"

#include "core/app_lock.h"
#include "core/async.h"
#include "core/json.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/settings/settings_entry.h"
#include "screens/settings/two_factor_disable_dialog.h"
#include "screens/settings/two_factor_setup_dialog.h"
#include "state/app_state.h"
#include "theme/fixed_palette.h"
#include "theme/theme_provider.h"
#include "widgets/bottom_message.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/tap_action.h"

#include <QButtonGroup>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

// Built once on first use; the order is shared with _policyEntries and retranslate, so index 0 is
// everyone, 1 friends_of_friends and 2 nobody.
const std::array<QString, 3>& PrivacyScreen::policies() {
    static const std::array<QString, 3> list{QStringLiteral("everyone"), QStringLiteral("friends_of_friends"),
                                             QStringLiteral("nobody")};
    return list;
}

PrivacyScreen::PrivacyScreen(AppContext& context, QWidget* parent)
    : SettingsPageFrame(context, QStringLiteral("PrivacyScreen"), parent) {
    // Rows are parented to the widget that owns the body layout, the scrolling content of the
    // frame.
    QWidget* column = body()->parentWidget();

    _appLockHeading = addHeading();
    _changePinEntry = new SettingsEntry(new MaterialIcon(icons::lockOutline, 24), true, column);
    _changePinEntry->setObjectName(QStringLiteral("changePin"));
    body()->addWidget(_changePinEntry);
    connect(_changePinEntry, &SettingsEntry::activated, this,
            [this] { _changePinTap.start([this] { return _changePin(); }); });

    addDivider();
    _twoFactorHeading = addHeading();
    _shield = new MaterialIcon(icons::privacyTip, 28);
    _twoFactor = new SettingsEntry(_shield, false, column);
    _twoFactor->setObjectName(QStringLiteral("twoFactor"));
    // Nothing is connected to this row's activated signal; only the trailing button acts, so the
    // row keeps the plain arrow cursor.
    _twoFactor->setCursor(Qt::ArrowCursor);
    _twoFactorButton = new QPushButton;
    _twoFactorButton->setObjectName(QStringLiteral("twoFactorButton"));
    _twoFactorButton->setCursor(Qt::PointingHandCursor);
    _twoFactor->setTrailing(_twoFactorButton);
    body()->addWidget(_twoFactor);
    connect(_twoFactorButton, &QPushButton::clicked, this, &PrivacyScreen::_onTwoFactorButton);

    addDivider();
    _friendsHeading = addHeading();
    // One exclusive group holds the three radios; _showValues reaches it through entry 0.
    auto* group = new QButtonGroup(this);
    for (std::size_t i = 0; i < policies().size(); ++i) {
        auto* radio = new QRadioButton(column);
        // The object name is the policy string itself, which policyEntry and the service use.
        radio->setObjectName(policies()[i]);
        radio->setMinimumHeight(44);
        radio->setContentsMargins(16, 0, 16, 0);
        radio->setStyleSheet(QStringLiteral("QRadioButton { padding-left: 16px; }"));
        group->addButton(radio);
        _policyEntries[i] = radio;
        body()->addWidget(radio);
        // Copied into the lambda so each radio compares and sends its own string.
        const QString policy = policies()[i];
        // A tap on the marked entry changes nothing and sends nothing.
        connect(radio, &QRadioButton::clicked, this, [this, policy] {
            if (policy != _friendRequestPolicy) detach(_update(policy));
        });
    }
    body()->addStretch(1);

    // Shows the defaults, everyone and two-factor off, until the load answers.
    _showValues();
    retranslateNow();
    // Detached: the constructor returns at once and the values change whenever the service
    // answers.
    detach(_load());
}

// Linear lookup by name; a name not in policies() gives nullptr.
QRadioButton* PrivacyScreen::policyEntry(const QString& policy) const {
    for (std::size_t i = 0; i < policies().size(); ++i)
        if (policies()[i] == policy) return _policyEntries[i];
    return nullptr;
}

void PrivacyScreen::retranslate(const L& l) {
    setTitle(l.privacyTitle());
    _appLockHeading->setText(l.privacyAppLock());
    _changePinEntry->setTitle(l.privacyChangePin());
    _changePinEntry->setSubtitle(l.privacyChangePinHint());
    _twoFactorHeading->setText(l.twoFactorSection());
    _friendsHeading->setText(l.privacyFriendRequests());
    _policyEntries[0]->setText(l.privacyEveryone());
    _policyEntries[1]->setText(l.privacyFriendsOfFriends());
    _policyEntries[2]->setText(l.privacyNobody());
    // Title and button text depend on _totpEnabled, which is why _showValues calls this after
    // every change of that flag.
    _twoFactor->setTitle(_totpEnabled ? l.twoFactorOn() : l.twoFactorOff());
    _twoFactor->setSubtitle(l.twoFactorHint());
    _twoFactorButton->setText(_totpEnabled ? l.twoFactorDisable() : l.twoFactorEnable());
}

void PrivacyScreen::_showValues() {
    // A policy the page does not know marks no entry: the group would keep the last marked one otherwise.
    QButtonGroup* group = _policyEntries[0]->group();
    // In an exclusive group the checked radio cannot be unchecked, so exclusivity is off while all
    // three are set and back on after.
    group->setExclusive(false);
    for (std::size_t i = 0; i < policies().size(); ++i)
        _policyEntries[i]->setChecked(policies()[i] == _friendRequestPolicy);
    group->setExclusive(true);
    _shield->setCodePoint(_totpEnabled ? icons::verifiedUser : icons::privacyTip);
    // With two-factor off the shield gets no fixed colour instead of the success green.
    _shield->setColor(_totpEnabled ? std::optional<QColor>(argb(fixed_palette::success)) : std::nullopt);
    // "Disable" is filled with the error red; "Enable" keeps the theme's filled button.
    const DerivedColours& colours = _context.theme.colours();
    // The empty sheet removes the red set while two-factor was on.
    _twoFactorButton->setStyleSheet(_totpEnabled ? QStringLiteral("QPushButton { background: %1; color: %2; }")
                                                       .arg(hexArgb(colours.error), hexArgb(colours.onError))
                                                 : QString());
    retranslate(texts());
}

QCoro::Task<> PrivacyScreen::_load() {
    // After the await the page may be destroyed; the check below keeps the writes from touching
    // it.
    QPointer self(this);
    auto request = _context.state.api.me();
    ApiResponse reply;
    QString policy;
    bool totp = false;
    try {
        reply = co_await request;
        // Absent fields fall back to everyone and false.
        policy = json::optString(reply.body, "friendRequestPolicy").value_or(QStringLiteral("everyone"));
        totp = json::optBool(reply.body, "totpEnabled").value_or(false);
    } catch (...) {
        // Unreachable or unreadable: the page keeps its initial values and says nothing.
        co_return;
    }
    if (!self) co_return;
    _friendRequestPolicy = policy;
    _totpEnabled = totp;
    _showValues();
}

QCoro::Task<> PrivacyScreen::_update(QString policy) {
    // The radio is marked before the request goes out, so the choice shows at once.
    _friendRequestPolicy = policy;
    _showValues();
    // Only the policy field is sent.
    auto sent = _context.state.api.updateMe(Json::object({{"friendRequestPolicy", policy.toStdString()}}));
    try {
        co_await sent;
    } catch (...) {
        // Not shown: the page and the service disagree until the page is opened again.
    }
}

QCoro::Task<bool> PrivacyScreen::_runLockPage(bool setupMode) {
    QPointer<Navigator> nav = Navigator::of(this);
    // Without a navigator no page is pushed and the action reports false.
    if (!nav) co_return false;
    // The pad reports through onDone; it is popped from there, and only while it is still the top page.
    auto page = std::make_shared<QPointer<QWidget>>();
    *page = _context.routes.lockPage(_context, setupMode, [nav, page] {
        if (nav && *page && nav->top() == *page) nav->pop(true);
    });
    auto pushed = nav->push(*page);
    // A result that is not a true value, such as an empty QVariant, converts to false.
    const QVariant result = co_await pushed;
    co_return result.toBool();
}

QCoro::Task<> PrivacyScreen::_changePin() {
    QPointer self(this);
    // A first PIN needs no old one: the flow starts at the set-up page.
    bool stored = true;
    try {
        auto query = AppLock::isPinStored();
        stored = co_await query;
    } catch (...) {
        // Unreadable: the old PIN is asked, as if one were stored.
    }
    if (!self) co_return;
    // With a stored PIN the old one is checked first; a failed or left check ends the flow before
    // the set-up page.
    if (stored) {
        auto verified = _runLockPage(false);
        const bool ok = co_await verified;
        if (!ok || !self) co_return;
    }
    // The set-up page runs in both cases; only a finished set-up shows the message.
    auto setUp = _runLockPage(true);
    const bool set = co_await setUp;
    if (!set || !self) co_return;
    BottomMessage::show(this, texts().privacyPinUpdated(), BottomMessage::kDefaultDuration, _context.state.clock());
}

void PrivacyScreen::_onTwoFactorButton() {
    // The lambda reads _totpEnabled when it runs, so the action matches the flag at that moment.
    _twoFactorTap.start([this] { return _totpEnabled ? _disable2fa() : _enable2fa(); });
}

QCoro::Task<> PrivacyScreen::_enable2fa() {
    QPointer self(this);
    ApiClient& api = _context.state.api;
    auto request = api.setupTotp();
    ApiResponse reply;
    try {
        reply = co_await request;
    } catch (...) {
        // The failure message is shown only if the page still exists.
        if (self)
            BottomMessage::show(this, texts().twoFactorSetupFailed(), BottomMessage::kDefaultDuration,
                                _context.state.clock());
        co_return;
    }
    QString secret, link;
    try {
        secret = json::requireString(reply.body, "secret");
        link = json::requireString(reply.body, "otpauthUrl");
    } catch (const JsonError&) {
        // An answer without both texts ends the action without a dialog and without a message.
        co_return;
    }
    if (!self) co_return;
    // The dialog gets the secret and link from the answer; its result alone decides whether the
    // page turns two-factor on.
    auto* dialog = new TwoFactorSetupDialog(_context.locale, api, secret, link);
    auto shown = OverlayHost::of(this)->showDialog(dialog);
    const QVariant result = co_await shown;
    // A dialog closed without true leaves the flag unchanged and shows no message.
    if (!self || !result.toBool()) co_return;
    // The flag is set locally from the dialog result; nothing is reloaded from the service.
    _totpEnabled = true;
    _showValues();
    BottomMessage::show(this, texts().twoFactorEnabled(), BottomMessage::kDefaultDuration, _context.state.clock());
}

QCoro::Task<> PrivacyScreen::_disable2fa() {
    QPointer self(this);
    // The page sends no request itself; it hands the dialog the API client and reacts only to a
    // true result.
    auto* dialog = new TwoFactorDisableDialog(_context.locale, _context.state.api);
    auto shown = OverlayHost::of(this)->showDialog(dialog);
    const QVariant result = co_await shown;
    if (!self || !result.toBool()) co_return;
    _totpEnabled = false;
    _showValues();
    BottomMessage::show(this, texts().twoFactorDisabled(), BottomMessage::kDefaultDuration, _context.state.clock());
}
