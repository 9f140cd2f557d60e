/*
 * Shows a ringing direct-message call: caller avatar, name, a status line, and decline and answer
 * buttons. _rebuild() fills everything from the app state and the current language, and runs again
 * on relevant state changes, theme and locale changes and setChannelId. The channel id is the only
 * input; caller and channel are looked up in the state each time, falling back to a bare DM
 * channel or no caller. Decline, Escape, Back and the mouse back button all dismiss the ringing
 * call; answer also pushes a voice panel.
 */
#include "screens/voice/incoming_call_screen.h"

#include "core/async.h"
#include "core/display_text.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/voice/call_button.h"
#include "screens/voice/voice_panel.h"
#include "state/app_state.h"
#include "theme/fixed_palette.h"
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

}  // namespace

IncomingCallScreen::IncomingCallScreen(AppContext& context, QString channelId, QWidget* parent)
    : QWidget(parent), _context(context) {
    setObjectName(QStringLiteral("IncomingCallScreen"));
    setAttribute(Qt::WA_StyledBackground);
    // Lets the screen take keyboard focus so Escape and Back reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);

    _column = new QVBoxLayout(this);
    _column->setContentsMargins(kCallInset, kCallInset, kCallInset, kCallInset);
    _column->setSpacing(0);
    // Stretch 2 above and 3 below the caller group sets it a little above the middle.
    _column->addStretch(2);
    UserAvatar::Fields blank;
    blank.radius = kCallerAvatarRadius;
    _avatar = new UserAvatar(std::move(blank), this);
    _avatar->setObjectName(QStringLiteral("callerAvatar"));
    _column->addWidget(_avatar, 0, Qt::AlignHCenter);
    _column->addSpacing(24);
    _name = new QLabel(this);
    _name->setObjectName(QStringLiteral("callerName"));
    _name->setTextFormat(Qt::PlainText);
    _name->setAlignment(Qt::AlignCenter);
    QFont nameFont = _name->font();
    nameFont.setPixelSize(24);
    nameFont.setBold(true);
    _name->setFont(nameFont);
    _column->addWidget(_name);
    _column->addSpacing(8);
    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("callStatus"));
    _status->setTextFormat(Qt::PlainText);
    _status->setAlignment(Qt::AlignCenter);
    QFont statusFont = _status->font();
    statusFont.setPixelSize(15);
    _status->setFont(statusFont);
    _column->addWidget(_status);
    _column->addStretch(3);

    auto* buttons = new QHBoxLayout;
    // The decline colour follows the theme and is set again in _applyTheme; the answer colour is
    // fixed.
    _decline = new CallButton(icons::callEnd, _context.theme.colours().error, QString(), this);
    _decline->setObjectName(QStringLiteral("callDecline"));
    _answer = new CallButton(icons::call, argb(fixed_palette::answer), QString(), this);
    _answer->setObjectName(QStringLiteral("callAnswer"));
    // Spread evenly: the same free space before, between and after the buttons.
    buttons->addStretch(1);
    buttons->addWidget(_decline);
    buttons->addStretch(1);
    buttons->addWidget(_answer);
    buttons->addStretch(1);
    _column->addLayout(buttons);
    _column->addSpacing(16);
    connect(_decline, &CallButton::clicked, this, &IncomingCallScreen::decline);
    connect(_answer, &CallButton::clicked, this, &IncomingCallScreen::answer);

    // Only changes that can touch the ringing call, the DM peer or the caller's name and look
    // cause a rebuild.
    connect(&_context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(ChangeFlags(Change::Ringing) | Change::DmChannels | Change::CurrentUser | Change::Friends |
                  Change::Members))
            _rebuild();
    });
    connect(&_context.theme, &ChangeNotifier::changed, this, &IncomingCallScreen::_applyTheme);
    connect(&_context.locale, &ChangeNotifier::changed, this, &IncomingCallScreen::_rebuild);
    // _applyTheme already rebuilds with the still empty channel id; setChannelId then rebuilds
    // with the real one.
    _applyTheme();
    setChannelId(std::move(channelId));
}

void IncomingCallScreen::setChannelId(QString channelId) {
    _channelId = std::move(channelId);
    _rebuild();
}

const L& IncomingCallScreen::_texts() const {
    const L* l = L::of(this);
    // Outside a language scope the texts fall back to English.
    return l ? *l : lookupL(QStringLiteral("en"));
}

ChannelModel IncomingCallScreen::callChannel() const {
    for (const ChannelModel& c : _context.state.dmChannels)
        if (c.id == _channelId) return c;
    // A channel not yet in the DM list still gives a DM channel carrying the id, so answering does
    // not depend on that list.
    ChannelModel made;
    made.id = _channelId;
    made.type = ChannelType::dm;
    return made;
}

std::optional<AppUser> IncomingCallScreen::caller() const {
    const auto peer = _context.state.dmPeerByChannel.find(_channelId);
    // No known peer for the channel means no caller and so an empty name and a plain avatar.
    if (peer == _context.state.dmPeerByChannel.end()) return std::nullopt;
    return _context.state.userInfoFor(peer->second);
}

QString IncomingCallScreen::callerName() const {
    const std::optional<AppUser> user = caller();
    return user ? display::name(user->shownName()) : QString();
}

void IncomingCallScreen::_applyTheme() {
    const ThemeTokens& t = _context.theme.tokens();
    setStyleSheet(QStringLiteral("QWidget#IncomingCallScreen { background: %1; }").arg(hexArgb(argb(t.background0))));
    _name->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(argb(t.textPrimary))));
    _status->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(argb(t.textMuted))));
    _decline->setColor(_context.theme.colours().error);
    _rebuild();
}

void IncomingCallScreen::_rebuild() {
    const L& l = _texts();
    const std::optional<AppUser> user = caller();
    const QString shown = callerName();
    // With no caller name the chat-messages title stands in.
    _name->setText(shown.isEmpty() ? l.chatMessagesTitle() : shown);
    // The caller's picture, emoji and colour; an unknown caller keeps the plain circle.
    const QColor accent = QColor::fromRgba(_context.theme.tokens().accent);
    UserAvatar::Fields fields;
    if (user) {
        fields = UserAvatar::fromUser(*user, accent, kCallerAvatarRadius);
    } else {
        fields.radius = kCallerAvatarRadius;
        fields.fallbackColor = accent;
    }
    // New fields go to the avatar only when a shown field differs, so updates that leave the
    // caller's look alone do not hand the avatar new fields.
    const UserAvatar::Fields& old = _avatar->fields();
    if (old.avatarUrl != fields.avatarUrl || old.avatarEmoji != fields.avatarEmoji ||
        old.avatarColor != fields.avatarColor || old.fallbackColor != fields.fallbackColor)
        _avatar->setFields(std::move(fields));
    _status->setText(l.callIncoming());
    _decline->setLabel(l.callDecline());
    _answer->setLabel(l.callAnswer());
}

void IncomingCallScreen::decline() {
    _context.state.dismissRingingCall(_channelId);
}

void IncomingCallScreen::answer() {
    // Dismissing the call makes the router replace this screen (later, never inside this call).
    Navigator* navigator = Navigator::of(this);
    AppContext& context = _context;
    const ChannelModel channel = callChannel();
    context.state.dismissRingingCall(_channelId);
    if (!navigator) return;
    QPointer<Navigator> nav(navigator);
    // The panel's close callback needs the panel, which exists only after construction, so it
    // shares this slot; the QPointers turn null if navigator or panel are deleted.
    auto page = std::make_shared<QPointer<QWidget>>();
    auto* panel = new VoicePanel(
        context, channel,
        [nav, page] {
            // Pops only while the panel is still the top page, so closing never removes another
            // page.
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
    // The mouse back button declines the call just as Escape does.
    if (event->button() == Qt::BackButton) {
        decline();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void IncomingCallScreen::changeEvent(QEvent* event) {
    // A new widget locale rebuilds the texts at once.
    if (event->type() == QEvent::LocaleChange) _rebuild();
    QWidget::changeEvent(event);
}
