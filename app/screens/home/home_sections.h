#pragma once
// Where the views of the home shell's neighbours plug in: one factory per section. A factory that returns nullptr
// leaves that place to the shell's own empty area (its background), so the shell works before a section exists.
//
// The shell builds a section again only when its identity changes (another server for the channel sidebar and the
// member list, another channel for the chat view and the voice panel); everything else reaches a section through
// AppState and HomeShellState, which it may observe.

#include <QString>

#include <functional>

class QWidget;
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
// The channel sidebar of `server`; the selected channel follows `selection`.
QWidget* channelSidebar(AppContext& context, const HomeShellState& selection, const ServerModel& server,
                        ChannelSidebarActions actions, QWidget* parent);
QWidget* memberList(AppContext& context, const ServerModel& server, QWidget* parent);
QWidget* friendsScreen(AppContext& context, QWidget* parent);
QWidget* chatView(AppContext& context, const ChannelModel& channel, QWidget* parent);
// Not joined on its own, without a back action.
QWidget* voicePanel(AppContext& context, const ChannelModel& channel, QWidget* parent);

// Pages pushed above the shell; nullptr pushes nothing.
QWidget* settingsPage(AppContext& context);
QWidget* profilePage(AppContext& context, const QString& userId);
QWidget* adminPage(AppContext& context);

}  // namespace home_sections
