/*
 * Builds one user's profile page and keeps its card current. A scroll area inside a LoadingStack
 * holds a centred slot for the ProfileCard. `_load` fetches the record and `_rebuild` makes a new
 * card with its actions: "Edit" for the own profile, otherwise a friendship action plus "Message".
 * Changes to AppState rebuild the card only when the presence or friendship it shows differs, and
 * theme changes always rebuild it. Each coroutine checks with a QPointer and `onStack` after every
 * await, so a page that was destroyed or popped meanwhile does nothing.
 */
#include "screens/profile/profile_screen.h"

#include "core/async.h"
#include "core/display_text.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/profile/profile_common.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/form_dialog.h"
#include "widgets/loading_stack.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"
#include "widgets/page_header.h"
#include "widgets/profile_card.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kProfileCardMaxWidth = 440;
constexpr int kProfileMargin = 24;

}  // namespace

ProfileScreen::ProfileScreen(AppContext& context, QString userId, QWidget* parent)
    : PageFrame(context, QStringLiteral("ProfileScreen"), parent), _userId(std::move(userId)) {
    _pages = new LoadingStack(QStringLiteral("profileLoadFailed"), this);
    frameLayout()->addWidget(_pages, 1);

    auto* scroll = new QScrollArea(_pages);
    scroll->setObjectName(QStringLiteral("profileScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    _cardHost = new QWidget(scroll);
    _cardHost->setProperty("page", true);
    _cardHost->setAttribute(Qt::WA_StyledBackground);
    auto* hostColumn = new QVBoxLayout(_cardHost);
    hostColumn->setContentsMargins(kProfileMargin, kProfileMargin, kProfileMargin, kProfileMargin);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    auto* cardSlot = new QWidget(_cardHost);
    cardSlot->setMaximumWidth(kProfileCardMaxWidth);
    QSizePolicy slotPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    slotPolicy.setHeightForWidth(true);
    cardSlot->setSizePolicy(slotPolicy);
    _cardLayout = new QVBoxLayout(cardSlot);
    _cardLayout->setContentsMargins(0, 0, 0, 0);
    // With stretch 1, 100 and 1, the slot takes nearly all spare width until it reaches its 440
    // maximum, and the two outer stretches then split the rest evenly. For example, a 1000-wide
    // host less 2×24 margins leaves 952, so the slot gets 440 and 256 goes on each side.
    centred->addWidget(cardSlot, 100);
    centred->addStretch(1);
    hostColumn->addLayout(centred);
    // Keeps a card that is shorter than the viewport at the top instead of spreading it
    // vertically.
    hostColumn->addStretch(1);
    scroll->setWidget(_cardHost);
    _pages->setContent(scroll);

    // Only these four kinds of change can alter the card. Any other notification is dropped here
    // before `_onStateChanged` compares snapshots.
    connect(&_context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(ChangeFlags(Change::CurrentUser) | Change::Friends | Change::Presence | Change::Members))
            _onStateChanged();
    });
    connect(&_context.theme, &ChangeNotifier::changed, this, &ProfileScreen::_rebuild);
    // At this point `_user` is empty, so `retranslate` sets only the header and failure text, and
    // `_rebuild` returns early. `detach` starts the load without awaiting it.
    retranslateNow();
    detach(_load());
}

bool ProfileScreen::isMe() const {
    return _context.state.currentUser && _context.state.currentUser->id == _userId;
}

QCoro::Task<> ProfileScreen::_load() {
    QPointer self(this);
    // The own profile is fetched through `me()` and anyone else's through `userById`, which is the
    // same choice the pop-up makes.
    const bool own = isMe();
    auto request = own ? _context.state.api.me() : _context.state.api.userById(_userId);
    std::optional<AppUser> loaded;
    try {
        ApiResponse reply = co_await request;
        loaded = AppUser::fromJson(reply.body);
    } catch (...) {
        // A failed first load says so under the header; a failed reload keeps the record on screen.
        if (self && !_user) {
            _failed = true;
            _pages->showFailed();
        }
        co_return;
    }
    // A page that has been popped is alive until its deferred delete, so it drops the result
    // instead of filling itself in.
    if (!self || !profile_common::onStack(this)) co_return;
    _user = std::move(loaded);
    _loading = false;
    _failed = false;
    _shown.reset();
    _pages->showContent();
    // Now that `_user` is set, this gives the header the user's name and builds the first card.
    retranslate(texts());
}

void ProfileScreen::retranslate(const L& l) {
    // The own profile has a fixed title. Another user's page has an empty title until the record
    // arrives, then shows the display name.
    header()->setTitle(isMe() ? l.profileTitleOwn() : _user ? display::name(_user->shownName()) : QString());
    _pages->failedLine()->setText(l.profileLoadFailed());
    _shown.reset();
    _rebuild();
}

// Takes a snapshot of what the card shows besides the record. Only the first friends entry with
// this user's id counts: status "pending" maps to 1, any other status maps to 2, and no entry
// leaves 0 with an empty id.
ProfileScreen::Shown ProfileScreen::_shownNow() const {
    Shown s;
    if (!_user) return s;
    auto found = _context.state.presence.find(_user->id);
    if (found != _context.state.presence.end()) s.presence = found->second;
    for (const FriendEntry& entry : _context.state.friends) {
        if (entry.user.id != _user->id) continue;
        s.friendship = entry.status == u"pending" ? 1 : 2;
        s.friendshipId = entry.friendshipId;
        break;
    }
    return s;
}

void ProfileScreen::_onStateChanged() {
    // The state notifies for every message and typing mark; the card follows only what it shows.
    if (!_user || (_shown && *_shown == _shownNow())) return;
    _rebuild();
}

void ProfileScreen::_rebuild() {
    if (!_user) return;
    const L& l = texts();
    const ThemeTokens& t = _context.theme.tokens();
    const Shown s = _shownNow();
    _shown = s;
    const QColor onAccent = _context.theme.colours().onAccent;
    const QColor accent = QColor::fromRgba(t.accent);

    // The old buttons belong to the card about to be replaced. Clearing the pointers makes the
    // accessors return null for every action the new card lacks.
    _edit = _friend = _message = nullptr;
    _pending = nullptr;
    std::vector<QWidget*> actions;
    if (isMe()) {
        _edit = profile_common::iconButton(icons::edit, onAccent, false);
        _edit->setObjectName(QStringLiteral("profileEdit"));
        _edit->setText(l.profileActionEdit());
        connect(_edit, &QPushButton::clicked, this, [this] { detach(openEditing()); });
        actions.push_back(_edit);
    } else {
        if (s.friendship == 1) {
            // A pending request has no action, so it shows a plain label styled as a chip instead
            // of a button.
            _pending = form_dialog::plainLabel(l.profileRequestPending());
            _pending->setObjectName(QStringLiteral("profilePending"));
            _pending->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 14px;"
                                                   " padding: 6px 12px; }")
                                        .arg(QColor::fromRgba(t.background3).name(QColor::HexArgb),
                                             QColor::fromRgba(t.textMuted).name(QColor::HexArgb)));
            actions.push_back(_pending);
        } else if (s.friendship == 2) {
            _friend = profile_common::iconButton(icons::personRemove, accent, true);
            _friend->setObjectName(QStringLiteral("profileRemoveFriend"));
            _friend->setText(l.profileActionRemoveFriend());
            // The id is copied at build time, so a click removes the friendship this card showed
            // even if the friends list moves on.
            const QString id = s.friendshipId;
            connect(_friend, &QPushButton::clicked, this, [this, id] { detach(removeFriend(id)); });
            actions.push_back(_friend);
        } else {
            _friend = profile_common::iconButton(icons::personAdd, onAccent, false);
            _friend->setObjectName(QStringLiteral("profileAddFriend"));
            _friend->setText(l.profileActionAddFriend());
            connect(_friend, &QPushButton::clicked, this, [this] { detach(addFriend()); });
            actions.push_back(_friend);
        }
        _message = profile_common::iconButton(icons::chatBubble, onAccent, false);
        _message->setObjectName(QStringLiteral("profileMessage"));
        _message->setText(l.profileActionMessage());
        // `_messageTap` is a member, not part of the card, so it outlives every rebuild of the
        // button it serves.
        connect(_message, &QPushButton::clicked, this, [this] { _messageTap.start([this] { return message(); }); });
        actions.push_back(_message);
    }

    auto* card = new ProfileCard(*_user, t, s.presence, std::move(actions), false);
    if (_card) {
        // The layout hands back the old card's item, which is ours to delete.
        delete _cardLayout->replaceWidget(_card, card);
        // The old card is deleted on a later event loop pass, not at once. Hiding it now keeps it
        // from showing beside the new card until then.
        _card->deleteLater();
        _card->hide();
    } else {
        _cardLayout->addWidget(card);
    }
    // The layout reparents the new card into the slot. Showing it explicitly makes it visible when
    // it replaces an existing card.
    card->show();
    _card = card;
}

QCoro::Task<> ProfileScreen::openEditing() {
    QPointer self(this);
    // Without a navigator there is nowhere to push the editor, so the task completes at once.
    if (!Navigator::of(this)) co_return;
    auto closed = callIfSet(_context.routes.openProfileEdit, this, _context);
    // The `openProfileEdit` route completes only when the pushed editing page closes.
    co_await closed;
    // However the editing page was left, the page shows the account as it is now.
    if (!self || !profile_common::onStack(this)) co_return;
    co_await _load();
}

QCoro::Task<> ProfileScreen::addFriend() {
    // Without a loaded record there is no username and tag to address the request to.
    if (!_user) co_return;
    QPointer self(this);
    AppState& state = _context.state;
    try {
        auto sent = state.api.sendFriendRequest(_user->username, _user->tag);
        co_await sent;
        // Reloading the friends list lets the snapshot see the new pending entry.
        auto reloaded = state.refreshFriends();
        co_await reloaded;
    } catch (...) {
        // Nothing changes on screen; the button stays as it was.
        co_return;
    }
    // If the reload already notified and rebuilt the card, the snapshots are equal and this does
    // nothing.
    if (self) _onStateChanged();
}

QCoro::Task<> ProfileScreen::removeFriend(QString friendshipId) {
    QPointer self(this);
    AppState& state = _context.state;
    try {
        auto removed = state.api.removeFriendship(friendshipId);
        co_await removed;
        auto reloaded = state.refreshFriends();
        co_await reloaded;
    } catch (...) {
        co_return;
    }
    // The new snapshot has friendship 0, so the card switches back to "Add friend".
    if (self) _onStateChanged();
}

QCoro::Task<> ProfileScreen::message() {
    QPointer self(this);
    AppContext& context = _context;
    const QString userId = _userId;
    ChannelModel channel;
    try {
        auto opened = context.state.openOrCreateDm(userId);
        channel = co_await opened;
    } catch (...) {
        co_return;
    }
    // A page popped while the request ran is still alive until its deferred delete; it pushes nothing.
    if (!self || !profile_common::onStack(this)) co_return;
    // The chat page is pushed from this page, so it lands on this page's navigator.
    callIfSet(context.routes.openChatPage, this, context, channel);
}
