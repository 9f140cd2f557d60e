#pragma once
// The pages and dialogs of other screens that the sidebars, the member list, the friends screen and the profile pages
// open. Each target is one function; a window may carry its own table in place of the screens' one (tests record
// what is opened that way).

#include "models/channel_model.h"
#include "models/server_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QWidget;
struct AppContext;

namespace sidebar_actions {

// What the create-channel dialog hands back: the channel to create.
struct NewChannel {
    QString name;
    QString type;  // "TEXT", "VOICE" or "CATEGORY"
    std::optional<QString> parentId;
};

struct Targets {
    // Pushes the server-settings page of `server`.
    std::function<void(QWidget* from, AppContext& context, const ServerModel& server)> openServerSettings;
    // Shows the create-channel dialog with the server's categories; none when it is dismissed.
    std::function<QCoro::Task<std::optional<NewChannel>>(QWidget* from, AppContext& context,
                                                         std::vector<ChannelModel> categories,
                                                         std::optional<QString> initialParentId)>
        createChannelDialog;
    // Opens the profile pop-up of a user, anchored at `from`.
    std::function<void(QWidget* from, AppContext& context, const QString& userId)> showProfilePopup;
    // Pushes a page holding the chat view of `channel` alone.
    std::function<void(QWidget* from, AppContext& context, const ChannelModel& channel)> openChatPage;
    // Pushes the profile page of a user.
    std::function<void(QWidget* from, AppContext& context, const QString& userId)> openProfilePage;
};

// The page that openChatPage pushes: the page header's back arrow over the chat view of `channel`.
QWidget* chatPage(AppContext& context, const ChannelModel& channel);

// The targets for what `from` opens: the table placed on its window, else the screens' own table (also for nullptr).
const Targets& targets(const QWidget* from);
// Places `table` on `window` until the window goes or the returned holder is deleted.
QObject* placeTargets(QWidget* window, Targets table);

}  // namespace sidebar_actions
