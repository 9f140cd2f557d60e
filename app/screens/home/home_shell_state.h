#pragma once
// What the home shell has selected: the top bar's section, the server and channel, direct-message mode and, in the
// narrow arrangement, whether the content page covers the sidebar. Sections of the shell observe it through
// changed(); every transition below notifies once.

#include "core/change_notifier.h"

#include <QString>

#include <optional>

class AppState;
struct ChannelModel;
struct ServerModel;

enum class TopSection { messages, servers, community };

class HomeShellState : public ChangeNotifier {
    Q_OBJECT
public:
    using ChangeNotifier::ChangeNotifier;

    std::optional<QString> selectedServerId;
    std::optional<QString> selectedChannelId;
    bool homeMode = true;
    TopSection section = TopSection::messages;
    bool showContent = false;

    // None in direct-message mode, with nothing selected, or when the selected server is gone.
    const ServerModel* _resolveServer(const AppState& app) const;
    // Looked up in `server`'s channels, or among the direct-message channels when no server is selected.
    const ChannelModel* _resolveChannel(const AppState& app, const ServerModel* server) const;
    // The member list is shown beside a server's text channel only.
    bool memberListShown(const AppState& app) const;

    // A tab of the top bar: messages enters direct-message mode, servers leaves it, community keeps it.
    void selectSection(TopSection tapped);
    // The logo: back to direct messages with nothing selected.
    void goHome();
    // Selects `server` and its first channel that is not a category (list order), in one change.
    void selectServer(const ServerModel& server);
    // The sidebar's Friends entry, a direct message or a channel: the content page comes up.
    void openContent(std::optional<QString> channelId);
    // The narrow arrangement's back button.
    void closeContent();
};
