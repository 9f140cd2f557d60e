#pragma once
// How a screen reaches the pages, sections and dialogs of other screens: one target per destination, each a
// function, so no screen depends on how another is built. Every `AppContext` carries a table wired to the real
// screens (`Routes::screens()`); a test replaces a target by setting it on its context (`f.context.routes.x = ...`)
// and records what would have been opened.
//
// The builders (the targets that return a widget) are always set. Any other target is called through `callIfSet`: a
// test may leave one empty, and then nothing opens (a dialog that is not set is dismissed at once).

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

class AppState;
class HomeShellState;
class QWidget;
struct AppContext;
struct ChannelModel;
struct NewChannelRequest;
struct ServerModel;

struct Routes {
    // The views of the home shell's neighbours, one builder per section. The shell builds a section again only
    // when its identity changes (another channel for the chat view and the voice panel, another place for a
    // sidebar); a view it keeps is told the new selection and server through the `show…` targets. The channel
    // sidebar stays one view across servers, so its collapsed categories stay too.

    // The direct-message sidebar; the selected channel follows `selection`. The sidebar has opened the channel
    // (created it and marked it read) before it calls `onOpenDm`.
    std::function<QWidget*(AppContext& context, const HomeShellState& selection, std::function<void()> onFriends,
                           std::function<void(const ChannelModel&)> onOpenDm, QWidget* parent)>
        homeSidebar;
    std::function<void(QWidget* homeSidebarView, const AppState& app, const HomeShellState& selection)> showSelection;
    // The channel sidebar of `server`; the selected channel follows `selection`.
    std::function<QWidget*(AppContext& context, const HomeShellState& selection, const ServerModel& server,
                           std::function<void(const ChannelModel&)> onSelectChannel, QWidget* parent)>
        channelSidebar;
    std::function<void(QWidget* channelSidebarView, AppContext& context, const HomeShellState& selection,
                       const ServerModel& server)>
        showServer;
    std::function<QWidget*(AppContext& context, const ServerModel& server, QWidget* parent)> memberList;
    std::function<void(QWidget* memberListView, const ServerModel& server)> showMembersOf;
    std::function<QWidget*(AppContext& context, QWidget* parent)> friendsScreen;
    std::function<QWidget*(AppContext& context, const ChannelModel& channel, QWidget* parent)> chatView;
    // The voice panel of `channel`, not joined on its own; `onBack` (may be empty) gives it a back action.
    std::function<QWidget*(AppContext& context, const ChannelModel& channel, std::function<void()> onBack,
                           QWidget* parent)>
        voicePanel;

    // Pages pushed on the Navigator of `from`'s window; without one nothing is pushed.
    std::function<void(QWidget* from, AppContext& context)> openSettings;
    // The admin page; nothing for a user who is no administrator (a stale tap after a role change).
    std::function<void(QWidget* from, AppContext& context)> openAdmin;
    std::function<void(QWidget* from, AppContext& context, const QString& userId)> openProfilePage;
    // Done when the editing page is left (at once without a navigator).
    std::function<QCoro::Task<>(QWidget* from, AppContext& context)> openProfileEdit;
    std::function<void(QWidget* from, AppContext& context)> openPersonalization;
    std::function<void(QWidget* from, AppContext& context)> openPrivacy;
    std::function<void(QWidget* from, AppContext& context)> openVoiceSettings;
    std::function<void(QWidget* from, AppContext& context, const ServerModel& server)> openServerSettings;
    // A page holding the chat view of `channel` alone, under the page header's back arrow.
    std::function<void(QWidget* from, AppContext& context, const ChannelModel& channel)> openChatPage;
    // The PIN pad, for the caller to push and await: verify mode, or set-up mode for a new PIN; `onDone` runs once
    // the pad has done its job.
    std::function<QWidget*(AppContext& context, bool setupMode, std::function<void()> onDone)> lockPage;

    // Pop-ups and sheets over `from`'s window.
    // The profile pop-up of a user; not awaited.
    std::function<void(QWidget* from, AppContext& context, const QString& userId)> showProfilePopup;
    // The create-channel dialog with the server's categories; none when it is dismissed.
    std::function<QCoro::Task<std::optional<NewChannelRequest>>(QWidget* from, AppContext& context,
                                                                std::vector<ChannelModel> categories,
                                                                std::optional<QString> initialParentId)>
        createChannelDialog;
    // The emoji sheet: the chosen emoji, or none when it was dismissed.
    std::function<QCoro::Task<std::optional<QString>>(QWidget* from)> pickEmoji;
    // The create-or-join-server dialog: the id of the server made or joined, or none when it was dismissed.
    std::function<QCoro::Task<std::optional<QString>>(QWidget* from, AppContext& context)> createOrJoinServerDialog;
    // The custom-status dialog; done when it closes.
    std::function<QCoro::Task<>(QWidget* from, AppContext& context)> customStatusDialog;

    // Every target wired to the real screens.
    static Routes screens();
};

namespace routes_h {
template <class Result>
struct Dismissed {
    static Result value() { return Result{}; }
};
template <>
struct Dismissed<void> {
    static void value() {}
};
template <class T>
struct Dismissed<QCoro::Task<T>> {
    static QCoro::Task<T> value() { co_return T{}; }
};
template <>
struct Dismissed<QCoro::Task<void>> {
    static QCoro::Task<> value() { co_return; }
};
}  // namespace routes_h

// Calls the route `target` with `args` when it is set. An empty one opens nothing: its result is what a dismissal
// gives (no value, a finished task with no value, a null widget).
template <class Result, class... Params, class... Args>
Result callIfSet(const std::function<Result(Params...)>& target, Args&&... args) {
    if (target) return target(std::forward<Args>(args)...);
    return routes_h::Dismissed<Result>::value();
}
