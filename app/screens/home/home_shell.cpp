#include "screens/home/home_shell.h"

#include "core/async.h"
#include "core/display_text.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/home/community_placeholder.h"
#include "screens/home/mobile_content_bar.h"
#include "screens/home/section_slot.h"
#include "screens/home/server_rail.h"
#include "screens/home/tactical_tab.h"
#include "screens/home/tactical_top_bar.h"
#include "screens/voice/voice_panel.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/navigator.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QColor fill(Argb c) {
    return QColor::fromRgba(c);
}

// The shell's own centred note in an otherwise empty place.
std::function<QWidget*(QWidget*)> note(const QString& text, Argb colour) {
    return [text, colour](QWidget* parent) -> QWidget* {
        auto* label = new QLabel(text, parent);
        label->setObjectName(QStringLiteral("homeNote"));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colour).name(QColor::HexArgb)));
        return label;
    };
}

}  // namespace

HomeShell::HomeShell(AppContext& context, QWidget* parent)
    : QWidget(parent),
      _context(context),
      _topBar(new TacticalTopBar(this)),
      _community(new CommunityPlaceholder(this)),
      _work(new QWidget(this)),
      _rail(new ServerRail(context, _work)),
      _sidebar(new SectionSlot(_work)),
      _content(new SectionSlot(_work)),
      _members(new SectionSlot(_work)),
      _contentBar(new MobileContentBar(_work)) {
    setObjectName(QStringLiteral("HomeShell"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_topBar);
    column->addWidget(_community, 1);
    column->addWidget(_work, 1);
    _sidebar->setObjectName(QStringLiteral("homeSidebarSlot"));
    _content->setObjectName(QStringLiteral("homeContentSlot"));
    _members->setObjectName(QStringLiteral("homeMemberSlot"));
    _work->installEventFilter(this);

    connect(_topBar, &TacticalTopBar::sectionTapped, &_state, &HomeShellState::selectSection);
    connect(_rail, &ServerRail::homeTapped, &_state, &HomeShellState::goHome);
    connect(_rail, &ServerRail::serverTapped, this, &HomeShell::_onServerTapped);
    connect(_rail, &ServerRail::addTapped, this, &HomeShell::_onAdd);
    connect(_rail, &ServerRail::adminTapped, this, [this] { callIfSet(_context.routes.openAdmin, this, _context); });
    connect(_rail, &ServerRail::settingsTapped, this,
            [this] { callIfSet(_context.routes.openSettings, this, _context); });
    connect(_rail, &ServerRail::profileTapped, this, [this] {
        if (_context.state.currentUser)
            callIfSet(_context.routes.openProfilePage, this, _context, _context.state.currentUser->id);
    });
    connect(_contentBar, &MobileContentBar::backTapped, &_state, &HomeShellState::closeContent);
    connect(_contentBar, &MobileContentBar::membersTapped, this, &HomeShell::_openMembersPage);

    connect(&_state, &ChangeNotifier::changed, this, &HomeShell::_refresh);
    connect(&context.state, &ChangeNotifier::updated, this, &HomeShell::_onStateUpdated);
    // The chat's own settings (density, bubbles, wallpaper) are the chat view's alone: a step of their sliders leaves
    // the shell, its bars and its rail as they are.
    connect(&context.theme, &ChangeNotifier::changed, this, [this, shown = context.theme.tokens()]() mutable {
        if (shown.sameOutsideChat(_context.theme.tokens())) return;
        shown = _context.theme.tokens();
        _refresh();
    });
    // Connected after the root's own handler, so the language scope is already the new one here.
    connect(&context.locale, &ChangeNotifier::changed, this, &HomeShell::_refresh);
    _refresh();
}

void HomeShell::_selectServer(const ServerModel& server) {
    const QString id = server.id;
    _state.selectServer(server);
    detach(_context.state.refreshMembers(id));
    detach(_context.state.refreshVoiceStates(id));
}

void HomeShell::openFriends() {
    _state.openContent(std::nullopt);
}

void HomeShell::openDm(const ChannelModel& channel) {
    _state.openContent(channel.id);
}

void HomeShell::selectChannel(const ChannelModel& channel) {
    const QString id = channel.id;
    _state.openContent(id);
    _context.state.markChannelRead(id);
}

void HomeShell::_onServerTapped(const QString& serverId) {
    for (const ServerModel& server : _context.state.servers) {
        if (server.id != serverId) continue;
        _state.section = TopSection::servers;
        _selectServer(server);
        return;
    }
}

void HomeShell::_onAdd() {
    _addTap.start([this] { return _addServer(); });
}

QCoro::Task<> HomeShell::_addServer() {
    QPointer self(this);
    AppState& app = _context.state;
    auto dialog = callIfSet(_context.routes.createOrJoinServerDialog, this, _context);
    const std::optional<QString> id = co_await dialog;
    // The list is reloaded also after a cancel: a server made meanwhile elsewhere shows up.
    try {
        auto reload = app.refreshServers();
        co_await reload;
    } catch (const std::exception&) {
        co_return;
    }
    if (!self || !id) co_return;
    for (const ServerModel& server : app.servers) {
        if (server.id != *id) continue;
        self->_state.section = TopSection::servers;
        self->_selectServer(server);
        co_return;
    }
}

void HomeShell::_openMembersPage() {
    const ServerModel* server = _state._resolveServer(_context.state);
    if (!server) return;
    const ThemeTokens& tokens = _context.theme.tokens();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("homeMembersPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new MobileContentBar(page);
    bar->setTokens(tokens);
    column->addWidget(bar);
    auto* list = new SectionSlot(page);
    list->setFill(fill(tokens.background1));
    const ServerModel copy = *server;
    list->place(QStringLiteral("members"),
                [this, &copy](QWidget* parent) { return _context.routes.memberList(_context, copy, parent); });
    column->addWidget(list, 1);
    connect(bar, &MobileContentBar::backTapped, page, [page] {
        if (Navigator* navigator = Navigator::of(page)) navigator->pop();
    });
    Navigator::pushOn(this, page);
}

bool HomeShell::isWide() const {
    return _work->width() >= kWideFrom;
}

void HomeShell::_onStateUpdated(const ChangeSet& c) {
    // The rail's own avatar shows the own presence.
    const QString ownId = _context.state.currentUser ? _context.state.currentUser->id : QString();
    if (c.any(ChangeFlags(Change::Servers) | Change::CurrentUser | Change::DmChannels | Change::Connection) ||
        c.touches(Change::Presence, ownId)) {
        _refresh();
    } else if (c.any(Change::Unread)) {
        _refreshUnreadMarks();
    }
}

void HomeShell::_refreshUnreadMarks() {
    // Of read marks the shell shows the direct messages' count on the top bar and the servers' marks on the rail; the
    // sidebars and the content follow them by themselves. A burst of messages into a channel costs each turn what
    // changed on screen, however long the channel.
    const AppState& app = _context.state;
    if (app.totalUnreadDmCount() != _topBar->tab(TopSection::messages)->badgeCount()) _refreshTopBar();
    _rail->refreshMarks();
    const ChannelModel* channel = _state._resolveChannel(app, _state._resolveServer(app));
    if (channel && channel->type != ChannelType::voice) _markShownChannelRead(channel->id);
}

void HomeShell::_refreshTopBar() {
    const AppState& app = _context.state;
    _topBar->refresh(
        _state.section, app.currentUser ? display::handle(app.currentUser->username, app.currentUser->tag) : QString(),
        app.gateway && app.gateway->isConnected(), app.totalUnreadDmCount(), _context.theme.tokens(), L::of(this));
}

void HomeShell::_refresh() {
    const AppState& app = _context.state;
    const ThemeTokens& tokens = _context.theme.tokens();
    const L* texts = L::of(this);

    _refreshTopBar();
    const bool community = _state.section == TopSection::community;
    _community->setVisible(community);
    _work->setVisible(!community);
    _community->refresh(tokens, texts);

    _rail->refresh(app.servers, _state.selectedServerId, _state.homeMode,
                   app.currentUser && app.currentUser->isAdmin());
    _contentBar->setTokens(tokens);
    _contentBar->setMembersShown(_state.memberListShown(app));
    _sidebar->setFill(fill(tokens.background1));
    _content->setFill(fill(tokens.background2));
    _members->setFill(fill(tokens.background1));

    const ServerModel* server = _state._resolveServer(app);
    const ChannelModel* channel = _state._resolveChannel(app, server);

    if (_state.homeMode) {
        _sidebar->place(
            QStringLiteral("dms"),
            [this](QWidget* parent) {
                return _context.routes.homeSidebar(
                    _context, _state, [this] { openFriends(); }, [this](const ChannelModel& c) { openDm(c); }, parent);
            },
            [this](QWidget* view) { callIfSet(_context.routes.showSelection, view, _context.state, _state); });
    } else if (!server) {
        const QString text = texts ? texts->homeSelectServer() : QString();
        _sidebar->place(QStringLiteral("noServer:%1:").arg(tokens.textMuted) + text, note(text, tokens.textMuted));
    } else {
        const ServerModel copy = *server;
        // One sidebar across servers: its collapsed categories stay while it stays in the window.
        _sidebar->place(
            QStringLiteral("channels"),
            [this, &copy](QWidget* parent) {
                return _context.routes.channelSidebar(
                    _context, _state, copy, [this](const ChannelModel& c) { selectChannel(c); }, parent);
            },
            [this, &copy](QWidget* view) { callIfSet(_context.routes.showServer, view, _context, _state, copy); });
    }

    if (!channel) {
        if (_state.homeMode) {
            _content->place(QStringLiteral("friends"),
                            [this](QWidget* parent) { return _context.routes.friendsScreen(_context, parent); });
        } else {
            const QString text = texts ? texts->homeSelectChannel() : QString();
            _content->place(QStringLiteral("noChannel:%1:").arg(tokens.textMuted) + text, note(text, tokens.textMuted));
        }
    } else {
        const ChannelModel copy = *channel;
        const bool voice = copy.type == ChannelType::voice;
        _content->place((voice ? QStringLiteral("voice_") : QStringLiteral("chat_")) + copy.id,
                        [this, &copy, voice](QWidget* parent) {
                            return voice ? _context.routes.voicePanel(_context, copy, {}, parent)
                                         : _context.routes.chatView(_context, copy, parent);
                        });
    }

    if (_state.memberListShown(app)) {
        const ServerModel copy = *server;
        _members->place(
            QStringLiteral("members"),
            [this, &copy](QWidget* parent) { return _context.routes.memberList(_context, copy, parent); },
            [this, &copy](QWidget* view) { callIfSet(_context.routes.showMembersOf, view, copy); });
    } else {
        _members->clear();
    }
    _arrange();
    // The shell paints only its ground; its parts repaint themselves when they change.
    if (const QColor ground = fill(tokens.background0); ground != _ground) {
        _ground = ground;
        update();
    }
    if (channel && channel->type != ChannelType::voice) _markShownChannelRead(channel->id);
}

void HomeShell::_markShownChannelRead(const QString& channelId) {
    // Looking at means the chat view can be seen (on screen, in the active, unminimised window): it counts itself.
    if (!_context.state.isChannelShown(channelId) || !_context.state.isChannelUnread(channelId)) return;
    // A message that arrives in the chat the user is looking at is read; not inside the notification that brought it.
    QTimer::singleShot(0, this, [this, channelId] {
        const ChannelModel* shown = _state._resolveChannel(_context.state, _state._resolveServer(_context.state));
        if (shown && shown->id == channelId && _context.state.isChannelShown(channelId) &&
            _context.state.isChannelUnread(channelId))
            _context.state.markChannelRead(channelId);
    });
}

void HomeShell::_arrange() {
    const int w = _work->width();
    const int h = _work->height();
    const bool memberList = _state.memberListShown(_context.state);
    const bool railShown = _state.section == TopSection::servers;
    if (w >= kWideFrom) {
        int x = 0;
        _rail->setVisible(railShown);
        if (railShown) {
            _rail->setGeometry(0, 0, ServerRail::kWidth, h);
            x += ServerRail::kWidth;
        }
        _sidebar->setGeometry(x, 0, kSidebarWidth, h);
        x += kSidebarWidth;
        const int contentWidth = std::max(0, w - x - (memberList ? kMemberListWidth : 0));
        _content->setGeometry(x, 0, contentWidth, h);
        _members->setGeometry(x + contentWidth, 0, kMemberListWidth, h);
        _sidebar->setVisible(true);
        _content->setVisible(true);
        _members->setVisible(memberList);
        _contentBar->setVisible(false);
    } else if (_state.showContent) {
        _rail->setVisible(false);
        _sidebar->setVisible(false);
        _members->setVisible(false);
        _contentBar->setGeometry(0, 0, w, MobileContentBar::kHeight);
        _contentBar->setVisible(true);
        _content->setGeometry(0, MobileContentBar::kHeight, w, std::max(0, h - MobileContentBar::kHeight));
        _content->setVisible(true);
    } else {
        int x = 0;
        _rail->setVisible(railShown);
        if (railShown) {
            _rail->setGeometry(0, 0, ServerRail::kWidth, h);
            x += ServerRail::kWidth;
        }
        _sidebar->setGeometry(x, 0, std::max(0, w - x), h);
        _sidebar->setVisible(true);
        _content->setVisible(false);
        _members->setVisible(false);
        _contentBar->setVisible(false);
    }
}

bool HomeShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _work && event->type() == QEvent::Resize) _arrange();
    return QWidget::eventFilter(watched, event);
}

void HomeShell::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The window's locale may change before its language scope does; the texts are read once both are in place.
    if (event->type() == QEvent::LocaleChange) QTimer::singleShot(0, this, &HomeShell::_refresh);
}

void HomeShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (Navigator* navigator = Navigator::of(this); navigator && navigator != _pages) {
        _pages = navigator;
        connect(navigator, &Navigator::stackChanged, this, &HomeShell::_leaveCallsUnderACallPage);
    }
    // Texts come from the window's language scope, which the shell reaches only once it is placed in the window.
    _refresh();
}

void HomeShell::_leaveCallsUnderACallPage() {
    // One call at a time (one microphone): a call answered as a page of its own ends the one the shell holds, a
    // voice channel's or a direct message's, before the new one joins.
    if (!_pages || !qobject_cast<VoicePanel*>(_pages->top())) return;
    for (VoicePanel* held : findChildren<VoicePanel*>())
        if (held->joined() || held->connecting()) detach(held->_leave());
}

void HomeShell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), fill(_context.theme.tokens().background0));
}
