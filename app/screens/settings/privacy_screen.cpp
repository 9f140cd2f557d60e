#include "screens/settings/privacy_screen.h"

#include "core/app_lock.h"
#include "core/async.h"
#include "core/json.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/settings/settings_entry.h"
#include "screens/settings/settings_style.h"
#include "screens/settings/two_factor_disable_dialog.h"
#include "screens/settings/two_factor_setup_dialog.h"
#include "state/app_state.h"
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

const std::array<QString, 3>& PrivacyScreen::policies() {
    static const std::array<QString, 3> list{QStringLiteral("everyone"), QStringLiteral("friends_of_friends"),
                                             QStringLiteral("nobody")};
    return list;
}

PrivacyScreen::PrivacyScreen(AppContext& context, QWidget* parent)
    : SettingsPageFrame(context, QStringLiteral("PrivacyScreen"), parent) {
    QWidget* column = body()->parentWidget();

    appLockHeading_ = addHeading();
    changePin_ = new SettingsEntry(new MaterialIcon(icons::lockOutline, 24), true, column);
    changePin_->setObjectName(QStringLiteral("changePin"));
    body()->addWidget(changePin_);
    connect(changePin_, &SettingsEntry::activated, this,
            [this] { changePinTap_.start([this] { return _changePin(); }); });

    addDivider();
    twoFactorHeading_ = addHeading();
    shield_ = new MaterialIcon(icons::privacyTip, 28);
    twoFactor_ = new SettingsEntry(shield_, false, column);
    twoFactor_->setObjectName(QStringLiteral("twoFactor"));
    twoFactor_->setCursor(Qt::ArrowCursor);
    twoFactorButton_ = new QPushButton;
    twoFactorButton_->setObjectName(QStringLiteral("twoFactorButton"));
    twoFactorButton_->setCursor(Qt::PointingHandCursor);
    twoFactor_->setTrailing(twoFactorButton_);
    body()->addWidget(twoFactor_);
    connect(twoFactorButton_, &QPushButton::clicked, this, &PrivacyScreen::onTwoFactorButton);

    addDivider();
    friendsHeading_ = addHeading();
    auto* group = new QButtonGroup(this);
    for (std::size_t i = 0; i < policies().size(); ++i) {
        auto* radio = new QRadioButton(column);
        radio->setObjectName(policies()[i]);
        radio->setMinimumHeight(44);
        radio->setContentsMargins(16, 0, 16, 0);
        radio->setStyleSheet(QStringLiteral("QRadioButton { padding-left: 16px; }"));
        group->addButton(radio);
        policyEntries_[i] = radio;
        body()->addWidget(radio);
        const QString policy = policies()[i];
        // A tap on the marked entry changes nothing and sends nothing.
        connect(radio, &QRadioButton::clicked, this, [this, policy] {
            if (policy != friendRequestPolicy_) detach(_update(policy));
        });
    }
    body()->addStretch(1);

    showValues();
    retranslateNow();
    detach(load());
}

QRadioButton* PrivacyScreen::policyEntry(const QString& policy) const {
    for (std::size_t i = 0; i < policies().size(); ++i)
        if (policies()[i] == policy) return policyEntries_[i];
    return nullptr;
}

void PrivacyScreen::retranslate(const L& l) {
    setTitle(l.privacyTitle());
    appLockHeading_->setText(l.privacyAppLock());
    changePin_->setTitle(l.privacyChangePin());
    changePin_->setSubtitle(l.privacyChangePinHint());
    twoFactorHeading_->setText(l.twoFactorSection());
    friendsHeading_->setText(l.privacyFriendRequests());
    policyEntries_[0]->setText(l.privacyEveryone());
    policyEntries_[1]->setText(l.privacyFriendsOfFriends());
    policyEntries_[2]->setText(l.privacyNobody());
    twoFactor_->setTitle(totpEnabled_ ? l.twoFactorOn() : l.twoFactorOff());
    twoFactor_->setSubtitle(l.twoFactorHint());
    twoFactorButton_->setText(totpEnabled_ ? l.twoFactorDisable() : l.twoFactorEnable());
}

void PrivacyScreen::showValues() {
    for (std::size_t i = 0; i < policies().size(); ++i)
        policyEntries_[i]->setChecked(policies()[i] == friendRequestPolicy_);
    shield_->setCodePoint(totpEnabled_ ? icons::verifiedUser : icons::privacyTip);
    shield_->setColor(totpEnabled_ ? std::optional<QColor>(settings_style::kSuccess) : std::nullopt);
    // The red of "Disable" is fixed; "Enable" keeps the theme's filled button.
    twoFactorButton_->setStyleSheet(
        totpEnabled_
            ? QStringLiteral("QPushButton { background: %1; color: white; }").arg(settings_style::kDanger.name())
            : QString());
    retranslate(texts());
}

QCoro::Task<> PrivacyScreen::load() {
    QPointer self(this);
    auto request = context_.state.api.me();
    ApiResponse reply;
    QString policy;
    bool totp = false;
    try {
        reply = co_await request;
        policy = json::optString(reply.body, "friendRequestPolicy").value_or(QStringLiteral("everyone"));
        totp = json::optBool(reply.body, "totpEnabled").value_or(false);
    } catch (...) {
        // Unreachable or unreadable: the page keeps its initial values and says nothing.
        co_return;
    }
    if (!self) co_return;
    friendRequestPolicy_ = policy;
    totpEnabled_ = totp;
    showValues();
}

QCoro::Task<> PrivacyScreen::_update(QString policy) {
    friendRequestPolicy_ = policy;
    showValues();
    auto sent = context_.state.api.updateMe(Json::object({{"friendRequestPolicy", policy.toStdString()}}));
    try {
        co_await sent;
    } catch (...) {
        // Not shown: the page and the service disagree until the page is opened again.
    }
}

QCoro::Task<bool> PrivacyScreen::runLockPage(bool setupMode) {
    QPointer<Navigator> nav = Navigator::of(this);
    if (!nav) co_return false;
    // The pad reports through onDone; it is popped from there, and only while it is still the top page.
    auto page = std::make_shared<QPointer<QWidget>>();
    *page = context_.routes.lockPage(context_, setupMode, [nav, page] {
        if (nav && *page && nav->top() == *page) nav->pop(true);
    });
    auto pushed = nav->push(*page);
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
    if (stored) {
        auto verified = runLockPage(false);
        const bool ok = co_await verified;
        if (!ok || !self) co_return;
    }
    auto setUp = runLockPage(true);
    const bool set = co_await setUp;
    if (!set || !self) co_return;
    BottomMessage::show(this, texts().privacyPinUpdated(), BottomMessage::kDefaultDuration, context_.state.clock());
}

void PrivacyScreen::onTwoFactorButton() {
    twoFactorTap_.start([this] { return totpEnabled_ ? _disable2fa() : _enable2fa(); });
}

QCoro::Task<> PrivacyScreen::_enable2fa() {
    QPointer self(this);
    ApiClient& api = context_.state.api;
    auto request = api.setupTotp();
    ApiResponse reply;
    try {
        reply = co_await request;
    } catch (...) {
        if (self)
            BottomMessage::show(this, texts().twoFactorSetupFailed(), BottomMessage::kDefaultDuration,
                                context_.state.clock());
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
    auto* dialog = new TwoFactorSetupDialog(context_.locale, api, secret, link);
    auto shown = OverlayHost::of(this)->showDialog(dialog);
    const QVariant result = co_await shown;
    if (!self || !result.toBool()) co_return;
    totpEnabled_ = true;
    showValues();
    BottomMessage::show(this, texts().twoFactorEnabled(), BottomMessage::kDefaultDuration, context_.state.clock());
}

QCoro::Task<> PrivacyScreen::_disable2fa() {
    QPointer self(this);
    auto* dialog = new TwoFactorDisableDialog(context_.locale, context_.state.api);
    auto shown = OverlayHost::of(this)->showDialog(dialog);
    const QVariant result = co_await shown;
    if (!self || !result.toBool()) co_return;
    totpEnabled_ = false;
    showValues();
    BottomMessage::show(this, texts().twoFactorDisabled(), BottomMessage::kDefaultDuration, context_.state.clock());
}
