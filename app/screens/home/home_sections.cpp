#include "screens/home/home_sections.h"

#include "screens/profile/profile_screen.h"

// Each section is filled in here as its view lands; until then the shell's empty area stands in its place.

namespace home_sections {

QWidget* homeSidebar(AppContext&, const HomeShellState&, HomeSidebarActions, QWidget*) { return nullptr; }

QWidget* channelSidebar(AppContext&, const HomeShellState&, const ServerModel&, ChannelSidebarActions, QWidget*) {
    return nullptr;
}

QWidget* memberList(AppContext&, const ServerModel&, QWidget*) { return nullptr; }

QWidget* friendsScreen(AppContext&, QWidget*) { return nullptr; }

QWidget* chatView(AppContext&, const ChannelModel&, QWidget*) { return nullptr; }

QWidget* voicePanel(AppContext&, const ChannelModel&, QWidget*) { return nullptr; }

QWidget* settingsPage(AppContext&) { return nullptr; }

QWidget* profilePage(AppContext& context, const QString& userId) { return new ProfileScreen(context, userId); }

QWidget* adminPage(AppContext&) { return nullptr; }

}  // namespace home_sections
