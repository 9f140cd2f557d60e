/*
 * Assembles the Routes table that links screens to the widgets behind them. Factory lambdas build
 * new sidebars, the friends screen, chat views, voice panels and the lock page. "Show" lambdas
 * update an existing view in place: each checks the type with `qobject_cast` and leaves views of
 * any other type alone. Page openers push a new page from the calling widget's navigator. Dialog
 * openers return whatever the dialog's `open` returns. `Routes::screens` returns this table.
 */
#include "screens/routes.h"

#include "core/async.h"
#include "models/channel_model.h"
#include "models/server_model.h"
#include "screens/admin/admin_badge_panel.h"
#include "screens/app_context.h"
#include "screens/chat/chat_view.h"
#include "screens/friends/friends_screen.h"
#include "screens/home/custom_status_dialog.h"
#include "screens/home/dialogs/create_channel_dialog.h"
#include "screens/home/dialogs/create_or_join_server_dialog.h"
#include "screens/home/home_shell_state.h"
#include "screens/lock/lock_screen.h"
#include "screens/profile/profile_edit_screen.h"
#include "screens/profile/profile_popup.h"
#include "screens/profile/profile_screen.h"
#include "screens/server/server_settings_screen.h"
#include "screens/settings/personalization_screen.h"
#include "screens/settings/privacy_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/voice_settings_screen.h"
#include "screens/sidebars/channel_sidebar.h"
#include "screens/sidebars/home_sidebar.h"
#include "screens/sidebars/member_list_sidebar.h"
#include "screens/voice/voice_panel.h"
#include "state/app_state.h"
#include "widgets/emoji_sheet.h"
#include "widgets/navigator.h"
#include "widgets/page_header.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

// File-local helpers, in a namespace of their own so that the names of neighbours in a unity batch do not meet them.
namespace routes_cpp {

// A pushed page of the type `Page`, built from the context alone.
template <class Page>
void pushPageOf(QWidget* from, AppContext& context) {
    // Serves every page whose constructor needs only the context: settings, personalization,
    // privacy and voice settings.
    Navigator::pushOn(from, new Page(context));
}

std::optional<ChannelModel> selectedIn(const AppState& app, const HomeShellState& selection,
                                       const ServerModel& server) {
    // Resolves against the given server and returns a copy of the channel rather than a pointer
    // into the state. It returns nullopt when nothing resolves.
    if (const ChannelModel* channel = selection._resolveChannel(app, &server)) return *channel;
    return std::nullopt;
}

// The direct message beside the sidebar; none while the friends screen is shown there (also when the selection
// still names a server's channel from before the messages tab was tapped).
std::optional<QString> shownDirectMessage(const AppState& app, const HomeShellState& selection) {
    // Passing no server resolves only a direct message, and only its id is handed on.
    if (const ChannelModel* channel = selection._resolveChannel(app, nullptr)) return channel->id;
    return std::nullopt;
}

// The page header's back arrow over the chat view of `channel`.
QWidget* chatPage(AppContext& context, const ChannelModel& channel) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("chatPage"));
    page->setProperty("page", true);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header starts with an empty title, and the chat view below it takes all remaining
    // height.
    column->addWidget(new PageHeader(QString(), page));
    auto* view = new ChatView(context, channel, page);
    column->addWidget(view, 1);
    // Typing starts at once; Esc still reaches the page's back arrow through the composer.
    page->setFocusProxy(view->composer());
    return page;
}

Routes realScreens() {
    return {
        .homeSidebar = [](AppContext& context, const HomeShellState& selection, std::function<void()> onFriends,
                          std::function<void(const ChannelModel&)> onOpenDm, QWidget* parent) -> QWidget* {
            // The highlighted direct message is computed once here. Later selection changes arrive
            // through `showSelection`.
            return new HomeSidebar(context, shownDirectMessage(context.state, selection), std::move(onFriends),
                                   std::move(onOpenDm), parent);
        },
        .showSelection =
            [](QWidget* view, const AppState& app, const HomeShellState& selection) {
                // A view that is not a HomeSidebar, such as the friends screen, gets no selection.
                if (auto* sidebar = qobject_cast<HomeSidebar*>(view))
                    sidebar->setSelectedChannelId(shownDirectMessage(app, selection));
            },
        .channelSidebar = [](AppContext& context, const HomeShellState& selection, const ServerModel& server,
                             std::function<void(const ChannelModel&)> onSelectChannel, QWidget* parent) -> QWidget* {
            return new ChannelSidebar(context, server, selectedIn(context.state, selection, server),
                                      std::move(onSelectChannel), parent);
        },
        .showServer =
            [](QWidget* view, AppContext& context, const HomeShellState& selection, const ServerModel& server) {
                auto* sidebar = qobject_cast<ChannelSidebar*>(view);
                if (!sidebar) return;
                // The selected channel is resolved against the same server that was just set, so
                // the highlight always belongs to the server shown.
                sidebar->setServer(server);
                sidebar->setSelectedChannel(selectedIn(context.state, selection, server));
            },
        .memberList = [](AppContext& context, const ServerModel& server, QWidget* parent) -> QWidget* {
            return new MemberListSidebar(context, server, parent);
        },
        .showMembersOf =
            [](QWidget* view, const ServerModel& server) {
                if (auto* list = qobject_cast<MemberListSidebar*>(view)) list->setServer(server);
            },
        .friendsScreen = [](AppContext& context, QWidget* parent) -> QWidget* {
            return new FriendsScreen(context, parent);
        },
        .chatView = [](AppContext& context, const ChannelModel& channel, QWidget* parent) -> QWidget* {
            return new ChatView(context, channel, parent);
        },
        .voicePanel = [](AppContext& context, const ChannelModel& channel, std::function<void()> onBack,
                         QWidget* parent) -> QWidget* {
            return new VoicePanel(context, channel, std::move(onBack), false, {}, parent);
        },

        .openSettings = &pushPageOf<SettingsScreen>,
        .openAdmin =
            [](QWidget* from, AppContext& context) {
                const AppState& app = context.state;
                // A signed-out user or a non-admin gets nothing pushed and no feedback.
                if (!app.currentUser || !app.currentUser->isAdmin()) return;
                Navigator::pushOn(from, new AdminBadgePanel(context));
            },
        .openProfilePage = [](QWidget* from, AppContext& context,
                              const QString& userId) { Navigator::pushOn(from, new ProfileScreen(context, userId)); },
        .openProfileEdit = [](QWidget* from, AppContext& context) -> QCoro::Task<> {
            Navigator* nav = Navigator::of(from);
            if (!nav) co_return;
            // The returned task completes when the editor closes. `ProfileScreen::openEditing`
            // awaits it to reload the record.
            auto closed = nav->push(new ProfileEditScreen(context));
            co_await closed;
        },
        .openPersonalization = &pushPageOf<PersonalizationScreen>,
        .openPrivacy = &pushPageOf<PrivacyScreen>,
        .openVoiceSettings = &pushPageOf<VoiceSettingsScreen>,
        .openServerSettings =
            [](QWidget* from, AppContext& context, const ServerModel& server) {
                Navigator::pushOn(from, new ServerSettingsScreen(context, server));
            },
        .openChatPage = [](QWidget* from, AppContext& context,
                           const ChannelModel& channel) { Navigator::pushOn(from, chatPage(context, channel)); },
        .lockPage = [](AppContext& context, bool setupMode, std::function<void()> onDone) -> QWidget* {
            return new LockScreen(context, setupMode, std::move(onDone));
        },

        .showProfilePopup = [](QWidget* from, AppContext& context,
                               const QString& userId) { detach(::showProfilePopup(from, context, userId)); },
        .createChannelDialog =
            [](QWidget* from, AppContext& context, std::vector<ChannelModel> categories,
               std::optional<QString> initialParentId) {
                return CreateChannelDialog::open(context, from, std::move(categories), std::move(initialParentId));
            },
        .pickEmoji = &showEmojiPicker,
        .createOrJoinServerDialog = [](QWidget* from,
                                       AppContext& context) { return CreateOrJoinServerDialog::open(context, from); },
        .customStatusDialog = [](QWidget* from,
                                 AppContext& context) { return CustomStatusDialog::open(context, from); },
    };
}

}  // namespace routes_cpp

Routes Routes::screens() {
    // The production table. Every route here builds the real widgets listed above.
    return routes_cpp::realScreens();
}
