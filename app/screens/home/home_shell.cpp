#include "screens/home/home_shell.h"

#include "core/async.h"
#include "core/display_text.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/home/community_placeholder.h"
#include "screens/home/dialogs/create_or_join_server_dialog.h"
#include "screens/home/mobile_content_bar.h"
#include "screens/home/section_slot.h"
#include "screens/home/server_rail.h"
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
      context_(context),
      topBar_(new TacticalTopBar(this)),
      community_(new CommunityPlaceholder(this)),
      work_(new QWidget(this)),
      rail_(new ServerRail(context, work_)),
      sidebar_(new SectionSlot(work_)),
      content_(new SectionSlot(work_)),
      members_(new SectionSlot(work_)),
      contentBar_(new MobileContentBar(work_)) {
    setObjectName(QStringLiteral("HomeShell"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(topBar_);
    column->addWidget(community_, 1);
    column->addWidget(work_, 1);
    sidebar_->setObjectName(QStringLiteral("homeSidebarSlot"));
    content_->setObjectName(QStringLiteral("homeContentSlot"));
    members_->setObjectName(QStringLiteral("homeMemberSlot"));
    work_->installEventFilter(this);

    connect(topBar_, &TacticalTopBar::sectionTapped, &state_, &HomeShellState::selectSection);
    connect(rail_, &ServerRail::homeTapped, &state_, &HomeShellState::goHome);
    connect(rail_, &ServerRail::serverTapped, this, &HomeShell::onServerTapped);
    connect(rail_, &ServerRail::addTapped, this, &HomeShell::onAdd);
    connect(rail_, &ServerRail::adminTapped, this, [this] {
        if (const auto& open = context_.routes.openAdmin) open(this, context_);
    });
    connect(rail_, &ServerRail::settingsTapped, this, [this] {
        if (const auto& open = context_.routes.openSettings) open(this, context_);
    });
    connect(rail_, &ServerRail::profileTapped, this, [this] {
        const auto& open = context_.routes.openProfilePage;
        if (open && context_.state.currentUser) open(this, context_, context_.state.currentUser->id);
    });
    connect(contentBar_, &MobileContentBar::backTapped, &state_, &HomeShellState::closeContent);
    connect(contentBar_, &MobileContentBar::membersTapped, this, &HomeShell::openMembersPage);

    connect(&state_, &ChangeNotifier::changed, this, &HomeShell::refresh);
    connect(&context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        // The rail's own avatar shows the own presence.
        const QString ownId = context_.state.currentUser ? context_.state.currentUser->id : QString();
        if (c.any(ChangeFlags(Change::Servers) | Change::CurrentUser | Change::DmChannels | Change::Unread) ||
            c.touches(Change::Presence, ownId))
            refresh();
    });
    connect(&context.theme, &ChangeNotifier::changed, this, &HomeShell::refresh);
    // Connected after the root's own handler, so the language scope is already the new one here.
    connect(&context.locale, &ChangeNotifier::changed, this, &HomeShell::refresh);
    refresh();
}

void HomeShell::_selectServer(const ServerModel& server) {
    const QString id = server.id;
    state_.selectServer(server);
    detach(context_.state.refreshMembers(id));
    detach(context_.state.refreshVoiceStates(id));
}

void HomeShell::openFriends() {
    state_.openContent(std::nullopt);
}

void HomeShell::openDm(const ChannelModel& channel) {
    state_.openContent(channel.id);
}

void HomeShell::selectChannel(const ChannelModel& channel) {
    const QString id = channel.id;
    state_.openContent(id);
    context_.state.markChannelRead(id);
}

void HomeShell::onServerTapped(const QString& serverId) {
    for (const ServerModel& server : context_.state.servers) {
        if (server.id != serverId) continue;
        state_.section = TopSection::servers;
        _selectServer(server);
        return;
    }
}

void HomeShell::onAdd() {
    addTap_.start([this] { return _addServer(); });
}

QCoro::Task<> HomeShell::_addServer() {
    QPointer self(this);
    AppState& app = context_.state;
    auto dialog = CreateOrJoinServerDialog::open(context_, this);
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
        self->state_.section = TopSection::servers;
        self->_selectServer(server);
        co_return;
    }
}

void HomeShell::pushPage(QWidget* page) {
    if (!page) return;
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        delete page;
        return;
    }
    detach(navigator->push(page));
}

void HomeShell::openMembersPage() {
    const ServerModel* server = state_._resolveServer(context_.state);
    if (!server) return;
    const ThemeTokens& tokens = context_.theme.tokens();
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
                [this, &copy](QWidget* parent) { return context_.routes.memberList(context_, copy, parent); });
    column->addWidget(list, 1);
    connect(bar, &MobileContentBar::backTapped, page, [page] {
        if (Navigator* navigator = Navigator::of(page)) navigator->pop();
    });
    pushPage(page);
}

bool HomeShell::isWide() const {
    return work_->width() >= kWideFrom;
}

void HomeShell::refresh() {
    const AppState& app = context_.state;
    const ThemeTokens& tokens = context_.theme.tokens();
    const L* texts = L::of(this);

    topBar_->refresh(state_.section,
                     app.currentUser ? display::handle(app.currentUser->username, app.currentUser->tag) : QString(),
                     app.gateway && app.gateway->isConnected(), app.totalUnreadDmCount(), tokens, texts);
    const bool community = state_.section == TopSection::community;
    community_->setVisible(community);
    work_->setVisible(!community);
    community_->refresh(tokens, texts);

    rail_->refresh(app.servers, state_.selectedServerId, state_.homeMode,
                   app.currentUser && app.currentUser->isAdmin());
    contentBar_->setTokens(tokens);
    contentBar_->setMembersShown(state_.memberListShown(app));
    sidebar_->setFill(fill(tokens.background1));
    content_->setFill(fill(tokens.background2));
    members_->setFill(fill(tokens.background1));

    const ServerModel* server = state_._resolveServer(app);
    const ChannelModel* channel = state_._resolveChannel(app, server);

    if (state_.homeMode) {
        sidebar_->place(
            QStringLiteral("dms"),
            [this](QWidget* parent) {
                return context_.routes.homeSidebar(
                    context_, state_, [this] { openFriends(); }, [this](const ChannelModel& c) { openDm(c); }, parent);
            },
            [this](QWidget* view) {
                if (const auto& show = context_.routes.showSelection) show(view, context_.state, state_);
            });
    } else if (!server) {
        const QString text = texts ? texts->homeSelectServer() : QString();
        sidebar_->place(QStringLiteral("noServer:%1:").arg(tokens.textMuted) + text, note(text, tokens.textMuted));
    } else {
        const ServerModel copy = *server;
        // One sidebar across servers: its collapsed categories stay while it stays in the window.
        sidebar_->place(
            QStringLiteral("channels"),
            [this, &copy](QWidget* parent) {
                return context_.routes.channelSidebar(
                    context_, state_, copy, [this](const ChannelModel& c) { selectChannel(c); }, parent);
            },
            [this, &copy](QWidget* view) {
                if (const auto& show = context_.routes.showServer) show(view, context_, state_, copy);
            });
    }

    if (!channel) {
        if (state_.homeMode) {
            content_->place(QStringLiteral("friends"),
                            [this](QWidget* parent) { return context_.routes.friendsScreen(context_, parent); });
        } else {
            const QString text = texts ? texts->homeSelectChannel() : QString();
            content_->place(QStringLiteral("noChannel:%1:").arg(tokens.textMuted) + text, note(text, tokens.textMuted));
        }
    } else {
        const ChannelModel copy = *channel;
        const bool voice = copy.type == ChannelType::voice;
        content_->place((voice ? QStringLiteral("voice_") : QStringLiteral("chat_")) + copy.id,
                        [this, &copy, voice](QWidget* parent) {
                            return voice ? context_.routes.voicePanel(context_, copy, {}, parent)
                                         : context_.routes.chatView(context_, copy, parent);
                        });
    }

    if (state_.memberListShown(app)) {
        const ServerModel copy = *server;
        members_->place(
            QStringLiteral("members"),
            [this, &copy](QWidget* parent) { return context_.routes.memberList(context_, copy, parent); },
            [this, &copy](QWidget* view) {
                if (const auto& show = context_.routes.showMembersOf) show(view, copy);
            });
    } else {
        members_->clear();
    }
    arrange();
    update();
    if (channel && channel->type != ChannelType::voice) markShownChannelRead(channel->id);
}

void HomeShell::markShownChannelRead(const QString& channelId) {
    // Looking at means the chat view can be seen (on screen, in the active, unminimised window): it counts itself.
    if (!context_.state.isChannelShown(channelId) || !context_.state.isChannelUnread(channelId)) return;
    // A message that arrives in the chat the user is looking at is read; not inside the notification that brought it.
    QTimer::singleShot(0, this, [this, channelId] {
        const ChannelModel* shown = state_._resolveChannel(context_.state, state_._resolveServer(context_.state));
        if (shown && shown->id == channelId && context_.state.isChannelShown(channelId) &&
            context_.state.isChannelUnread(channelId))
            context_.state.markChannelRead(channelId);
    });
}

void HomeShell::arrange() {
    const int w = work_->width();
    const int h = work_->height();
    const bool memberList = state_.memberListShown(context_.state);
    const bool railShown = state_.section == TopSection::servers;
    if (w >= kWideFrom) {
        int x = 0;
        rail_->setVisible(railShown);
        if (railShown) {
            rail_->setGeometry(0, 0, ServerRail::kWidth, h);
            x += ServerRail::kWidth;
        }
        sidebar_->setGeometry(x, 0, kSidebarWidth, h);
        x += kSidebarWidth;
        const int contentWidth = std::max(0, w - x - (memberList ? kMemberListWidth : 0));
        content_->setGeometry(x, 0, contentWidth, h);
        members_->setGeometry(x + contentWidth, 0, kMemberListWidth, h);
        sidebar_->setVisible(true);
        content_->setVisible(true);
        members_->setVisible(memberList);
        contentBar_->setVisible(false);
    } else if (state_.showContent) {
        rail_->setVisible(false);
        sidebar_->setVisible(false);
        members_->setVisible(false);
        contentBar_->setGeometry(0, 0, w, MobileContentBar::kHeight);
        contentBar_->setVisible(true);
        content_->setGeometry(0, MobileContentBar::kHeight, w, std::max(0, h - MobileContentBar::kHeight));
        content_->setVisible(true);
    } else {
        int x = 0;
        rail_->setVisible(railShown);
        if (railShown) {
            rail_->setGeometry(0, 0, ServerRail::kWidth, h);
            x += ServerRail::kWidth;
        }
        sidebar_->setGeometry(x, 0, std::max(0, w - x), h);
        sidebar_->setVisible(true);
        content_->setVisible(false);
        members_->setVisible(false);
        contentBar_->setVisible(false);
    }
}

bool HomeShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == work_ && event->type() == QEvent::Resize) arrange();
    return QWidget::eventFilter(watched, event);
}

void HomeShell::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The window's locale may change before its language scope does; the texts are read once both are in place.
    if (event->type() == QEvent::LocaleChange) QTimer::singleShot(0, this, &HomeShell::refresh);
}

void HomeShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (Navigator* navigator = Navigator::of(this); navigator && navigator != pages_) {
        pages_ = navigator;
        connect(navigator, &Navigator::stackChanged, this, &HomeShell::leaveCallsUnderACallPage);
    }
    // Texts come from the window's language scope, which the shell reaches only once it is placed in the window.
    refresh();
}

void HomeShell::leaveCallsUnderACallPage() {
    // One call at a time (one microphone): a call answered as a page of its own ends the one the shell holds, a
    // voice channel's or a direct message's, before the new one joins.
    if (!pages_ || !qobject_cast<VoicePanel*>(pages_->top())) return;
    for (VoicePanel* held : findChildren<VoicePanel*>())
        if (held->joined() || held->connecting()) detach(held->_leave());
}

void HomeShell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), fill(context_.theme.tokens().background0));
}
