#include "screens/home/home_shell_state.h"

#include "state/app_state.h"

const ServerModel* HomeShellState::_resolveServer(const AppState& app) const {
    if (homeMode || !selectedServerId) return nullptr;
    for (const ServerModel& s : app.servers)
        if (s.id == *selectedServerId) return &s;
    return nullptr;
}

const ChannelModel* HomeShellState::_resolveChannel(const AppState& app, const ServerModel* server) const {
    if (!selectedChannelId) return nullptr;
    const std::vector<ChannelModel>& channels = server ? server->channels : app.dmChannels;
    for (const ChannelModel& c : channels)
        if (c.id == *selectedChannelId) return &c;
    return nullptr;
}

bool HomeShellState::memberListShown(const AppState& app) const {
    if (homeMode) return false;
    const ServerModel* server = _resolveServer(app);
    if (!server) return false;
    const ChannelModel* channel = _resolveChannel(app, server);
    return channel && channel->type != ChannelType::voice;
}

void HomeShellState::selectSection(TopSection tapped) {
    section = tapped;
    showContent = false;
    if (tapped == TopSection::messages) homeMode = true;
    if (tapped == TopSection::servers) homeMode = false;
    notifyListeners();
}

void HomeShellState::goHome() {
    homeMode = true;
    section = TopSection::messages;
    selectedServerId.reset();
    selectedChannelId.reset();
    showContent = false;
    notifyListeners();
}

void HomeShellState::selectServer(const ServerModel& server) {
    homeMode = false;
    selectedServerId = server.id;
    selectedChannelId.reset();
    for (const ChannelModel& c : server.channels) {
        if (c.type == ChannelType::category) continue;
        selectedChannelId = c.id;
        break;
    }
    showContent = false;
    notifyListeners();
}

void HomeShellState::openContent(std::optional<QString> channelId) {
    selectedChannelId = std::move(channelId);
    showContent = true;
    notifyListeners();
}

void HomeShellState::closeContent() {
    showContent = false;
    notifyListeners();
}
