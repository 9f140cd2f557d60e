/*
 * Builds the home shell's panes (the two sidebars, member list, friends screen, chat, voice panel,
 * settings, profile and admin pages) and refreshes the panes that already exist. The show
 * functions cast the given widget and do nothing when it is not of the expected type. The
 * selection is resolved through HomeShellState::_resolveChannel: against a server for the channel
 * sidebar, and with a null server for the direct-message sidebar.
 */
#include "screens/home/home_sections.h"

#include "screens/admin/admin_badge_panel.h"
#include "screens/app_context.h"
#include "screens/chat/chat_view.h"
#include "screens/friends/friends_screen.h"
#include "screens/home/home_shell_state.h"
#include "screens/settings/settings_routes.h"
#include "screens/settings/settings_screen.h"
#include "screens/sidebars/channel_sidebar.h"
#include "screens/sidebars/home_sidebar.h"
#include "screens/sidebars/member_list_sidebar.h"
#include "screens/voice/voice_panel.h"
#include "state/app_state.h"

namespace home_sections {
namespace {

// Returns a copy of the resolved channel, or none when the selection names no channel of this
// server.
std::optional<ChannelModel> selectedIn(const AppState& app, const HomeShellState& selection,
                                       const ServerModel& server) {
    if (const ChannelModel* channel = selection._resolveChannel(app, &server)) return *channel;
    return std::nullopt;
}

// The direct message beside the sidebar; none while the friends screen is shown there (also when the selection
// still names a server's channel from before the messages tab was tapped).
std::optional<QString> shownDirectMessage(const AppState& app, const HomeShellState& selection) {
    if (const ChannelModel* channel = selection._resolveChannel(app, nullptr)) return channel->id;
    return std::nullopt;
}

}  // namespace

// The sidebar starts with the current direct message marked and gets the friends and open-DM
// callbacks moved out of the actions.
QWidget* homeSidebar(AppContext& context, const HomeShellState& selection, HomeSidebarActions actions,
                     QWidget* parent) {
    return new HomeSidebar(context, shownDirectMessage(context.state, selection), std::move(actions.onFriends),
                           std::move(actions.onOpenDm), parent);
}

// Does nothing when the view is not a HomeSidebar; otherwise it marks the direct message that the
// current selection resolves to.
void showSelection(QWidget* homeSidebarView, const AppState& app, const HomeShellState& selection) {
    if (auto* sidebar = qobject_cast<HomeSidebar*>(homeSidebarView))
        sidebar->setSelectedChannelId(shownDirectMessage(app, selection));
}

QWidget* channelSidebar(AppContext& context, const HomeShellState& selection, const ServerModel& server,
                        ChannelSidebarActions actions, QWidget* parent) {
    return new ChannelSidebar(context, server, selectedIn(context.state, selection, server),
                              std::move(actions.onSelectChannel), parent);
}

void showServer(QWidget* channelSidebarView, AppContext& context, const HomeShellState& selection,
                const ServerModel& server) {
    auto* sidebar = qobject_cast<ChannelSidebar*>(channelSidebarView);
    if (!sidebar) return;
    // The server is set first, and the selection is then resolved against that same server.
    sidebar->setServer(server);
    sidebar->setSelectedChannel(selectedIn(context.state, selection, server));
}

QWidget* memberList(AppContext& context, const ServerModel& server, QWidget* parent) {
    return new MemberListSidebar(context, server, parent);
}

// Does nothing when the view is not a MemberListSidebar.
void showMembersOf(QWidget* memberListView, const ServerModel& server) {
    if (auto* list = qobject_cast<MemberListSidebar*>(memberListView)) list->setServer(server);
}

QWidget* friendsScreen(AppContext& context, QWidget* parent) {
    return new FriendsScreen(context, parent);
}

QWidget* chatView(AppContext& context, const ChannelModel& channel, QWidget* parent) {
    return new ChatView(context, channel, parent);
}

QWidget* voicePanel(AppContext& context, const ChannelModel& channel, QWidget* parent) {
    return new VoicePanel(context, channel, {}, false, {}, parent);
}

QWidget* settingsPage(AppContext& context) {
    return new SettingsScreen(context);
}

QWidget* profilePage(AppContext& context, const QString& userId) {
    // Built by the settings routes instead of here.
    return settings_routes::profilePage(context, userId);
}

QWidget* adminPage(AppContext& context) {
    const AppState& app = context.state;
    // The rail shows the shield to administrators only; a stale tap after a role change opens nothing.
    if (!app.currentUser || !app.currentUser->isAdmin()) return nullptr;
    // Reached only by a signed-in administrator; every other case gets a null page.
    return new AdminBadgePanel(context);
}

}  // namespace home_sections
