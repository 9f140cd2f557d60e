#include "screens/voice/incoming_call_screen.h"

#include "core/async.h"
#include "core/display_text.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/voice/call_button.h"
#include "screens/voice/voice_colors.h"
#include "screens/voice/voice_panel.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"
#include "widgets/user_avatar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int kCallInset = 24;
constexpr int kCallerAvatarRadius = 64;

QString css(Argb value) {
    return QColor::fromRgba(value).name(QColor::HexArgb);
}

}  // namespace

IncomingCallScreen::IncomingCallScreen(AppContext& context, QString channelId, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("IncomingCallScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kCallInset, kCallInset, kCallInset, kCallInset);
    column_->setSpacing(0);
    column_->addStretch(2);
    UserAvatar::Fields blank;
    blank.radius = kCallerAvatarRadius;
    avatar_ = new UserAvatar(std::move(blank), this);
    avatar_->setObjectName(QStringLiteral("callerAvatar"));
    column_->addWidget(avatar_, 0, Qt::AlignHCenter);
    column_->addSpacing(24);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("callerName"));
    name_->setTextFormat(Qt::PlainText);
    name_->setAlignment(Qt::AlignCenter);
    QFont nameFont = name_->font();
    nameFont.setPixelSize(24);
    nameFont.setBold(true);
    name_->setFont(nameFont);
    column_->addWidget(name_);
    column_->addSpacing(8);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("callStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setAlignment(Qt::AlignCenter);
    QFont statusFont = status_->font();
    statusFont.setPixelSize(15);
    status_->setFont(statusFont);
    column_->addWidget(status_);
    column_->addStretch(3);

    auto* buttons = new QHBoxLayout;
    decline_ = new CallButton(icons::callEnd, voice_colors::red(), QString(), this);
    decline_->setObjectName(QStringLiteral("callDecline"));
    answer_ = new CallButton(icons::call, voice_colors::answerGreen(), QString(), this);
    answer_->setObjectName(QStringLiteral("callAnswer"));
    // Spread evenly: the same free space before, between and after the buttons.
    buttons->addStretch(1);
    buttons->addWidget(decline_);
    buttons->addStretch(1);
    buttons->addWidget(answer_);
    buttons->addStretch(1);
    column_->addLayout(buttons);
    column_->addSpacing(16);
    connect(decline_, &CallButton::clicked, this, &IncomingCallScreen::decline);
    connect(answer_, &CallButton::clicked, this, &IncomingCallScreen::answer);

    connect(&context_.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(ChangeFlags(Change::Ringing) | Change::DmChannels | Change::CurrentUser | Change::Friends |
                  Change::Members))
            rebuild();
    });
    connect(&context_.theme, &ChangeNotifier::changed, this, &IncomingCallScreen::applyTheme);
    connect(&context_.locale, &ChangeNotifier::changed, this, &IncomingCallScreen::rebuild);
    applyTheme();
    setChannelId(std::move(channelId));
}

void IncomingCallScreen::setChannelId(QString channelId) {
    channelId_ = std::move(channelId);
    rebuild();
}

const L& IncomingCallScreen::texts() const {
    const L* l = L::of(this);
    return l ? *l : lookupL(QStringLiteral("en"));
}

ChannelModel IncomingCallScreen::callChannel() const {
    for (const ChannelModel& c : context_.state.dmChannels)
        if (c.id == channelId_) return c;
    ChannelModel made;
    made.id = channelId_;
    made.type = ChannelType::dm;
    return made;
}

std::optional<AppUser> IncomingCallScreen::caller() const {
    const auto peer = context_.state.dmPeerByChannel.find(channelId_);
    if (peer == context_.state.dmPeerByChannel.end()) return std::nullopt;
    return context_.state.userInfoFor(peer->second);
}

QString IncomingCallScreen::callerName() const {
    const std::optional<AppUser> user = caller();
    return user ? display::name(user->shownName()) : QString();
}

void IncomingCallScreen::applyTheme() {
    const ThemeTokens& t = context_.theme.tokens();
    setStyleSheet(QStringLiteral("QWidget#IncomingCallScreen { background: %1; }").arg(css(t.background0)));
    name_->setStyleSheet(QStringLiteral("color: %1;").arg(css(t.textPrimary)));
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(css(t.textMuted)));
    rebuild();
}

void IncomingCallScreen::rebuild() {
    const L& l = texts();
    const std::optional<AppUser> user = caller();
    const QString shown = callerName();
    name_->setText(shown.isEmpty() ? l.chatMessagesTitle() : shown);
    // The caller's picture, emoji and colour; an unknown caller keeps the plain circle.
    const QColor accent = QColor::fromRgba(context_.theme.tokens().accent);
    UserAvatar::Fields fields;
    if (user) {
        fields = UserAvatar::fromUser(*user, accent, kCallerAvatarRadius);
    } else {
        fields.radius = kCallerAvatarRadius;
        fields.fallbackColor = accent;
    }
    const UserAvatar::Fields& old = avatar_->fields();
    if (old.avatarUrl != fields.avatarUrl || old.avatarEmoji != fields.avatarEmoji ||
        old.avatarColor != fields.avatarColor || old.fallbackColor != fields.fallbackColor)
        avatar_->setFields(std::move(fields));
    status_->setText(l.callIncoming());
    decline_->setLabel(l.callDecline());
    answer_->setLabel(l.callAnswer());
}

void IncomingCallScreen::decline() {
    context_.state.dismissRingingCall(channelId_);
}

void IncomingCallScreen::answer() {
    // Dismissing the call makes the router replace this screen (later, never inside this call).
    Navigator* navigator = Navigator::of(this);
    AppContext& context = context_;
    const ChannelModel channel = callChannel();
    context.state.dismissRingingCall(channelId_);
    if (!navigator) return;
    QPointer<Navigator> nav(navigator);
    auto page = std::make_shared<QPointer<QWidget>>();
    auto* panel = new VoicePanel(
        context, channel,
        [nav, page] {
            if (nav && *page && nav->top() == *page) nav->pop();
        },
        true);
    panel->setProperty("page", true);
    *page = panel;
    detach(nav->push(panel));
}

void IncomingCallScreen::keyPressEvent(QKeyEvent* event) {
    // Going back is refused; the attempt declines the call.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        decline();
        return;
    }
    QWidget::keyPressEvent(event);
}

void IncomingCallScreen::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton) {
        decline();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void IncomingCallScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) rebuild();
    QWidget::changeEvent(event);
}
