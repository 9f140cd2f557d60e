#pragma once
// Where the views of the home shell's neighbours plug in: one factory per section. A factory that returns nullptr
// leaves that place to the shell's own empty area (its background).
//
// The shell builds a section again only when its identity changes (another channel for the chat view and the voice
// panel, another place for a sidebar); a view it keeps is told the new selection and server through the `show…`
// functions. The channel sidebar stays one view across servers, so its collapsed categories stay too.

#include <QString>

#include <functional>

class QWidget;
class AppState;
class HomeShellState;
struct AppContext;
struct ChannelModel;
struct ServerModel;

namespace home_sections {

struct HomeSidebarActions {
    std::function<void()> onFriends;
    // The sidebar has opened the channel (created it and marked it read) before it calls this.
    std::function<void(const ChannelModel&)> onOpenDm;
};

struct ChannelSidebarActions {
    std::function<void(const ChannelModel&)> onSelectChannel;
};

// The direct-message sidebar; the selected channel id is `selection.selectedChannelId`.
QWidget* homeSidebar(AppContext& context, const HomeShellState& selection, HomeSidebarActions actions, QWidget* parent);
void showSelection(QWidget* homeSidebarView, const AppState& app, const HomeShellState& selection);
// The channel sidebar of `server`; the selected channel follows `selection`.
QWidget* channelSidebar(AppContext& context, const HomeShellState& selection, const ServerModel& server,
                        ChannelSidebarActions actions, QWidget* parent);
void showServer(QWidget* channelSidebarView, AppContext& context, const HomeShellState& selection,
                const ServerModel& server);
QWidget* memberList(AppContext& context, const ServerModel& server, QWidget* parent);
void showMembersOf(QWidget* memberListView, const ServerModel& server);
QWidget* friendsScreen(AppContext& context, QWidget* parent);
QWidget* chatView(AppContext& context, const ChannelModel& channel, QWidget* parent);
// Not joined on its own, without a back action.
QWidget* voicePanel(AppContext& context, const ChannelModel& channel, QWidget* parent);

// Pages pushed above the shell; nullptr pushes nothing (the admin page for a user who is no administrator).
QWidget* settingsPage(AppContext& context);
QWidget* profilePage(AppContext& context, const QString& userId);
QWidget* adminPage(AppContext& context);

}  // namespace home_sections
