#include "screens/sidebars/sidebar_actions.h"

#include "core/async.h"
#include "screens/placeholder_page.h"
#include "screens/profile/profile_popup.h"
#include "screens/profile/profile_screen.h"
#include "screens/server/server_settings_screen.h"
#include "widgets/navigator.h"

#include <QWidget>

namespace sidebar_actions {
namespace {

void pushPlaceholder(QWidget* from, const QString& title, const QString& detail) {
    Navigator* navigator = Navigator::of(from);
    if (!navigator) return;
    auto* page = new QWidget;
    placeholder_page::build(page, title, detail);
    detach(navigator->push(page));
}

QCoro::Task<std::optional<NewChannel>> noDialog(QWidget*, AppContext&, std::vector<ChannelModel>,
                                                std::optional<QString>) {
    co_return std::nullopt;
}

Targets defaults() {
    return {
        .openServerSettings =
            [](QWidget* from, AppContext& context, const ServerModel& server) {
                if (Navigator* navigator = Navigator::of(from))
                    detach(navigator->push(new ServerSettingsScreen(context, server)));
            },
        .createChannelDialog = &noDialog,
        .showProfilePopup = [](QWidget* from, AppContext& context,
                               const QString& userId) { detach(::showProfilePopup(from, context, userId)); },
        .openChatPage = [](QWidget* from, AppContext&,
                           const ChannelModel& channel) { pushPlaceholder(from, QStringLiteral("ChatView"), channel.id); },
        .openProfilePage =
            [](QWidget* from, AppContext& context, const QString& userId) {
                if (Navigator* navigator = Navigator::of(from)) detach(navigator->push(new ProfileScreen(context, userId)));
            },
    };
}

}  // namespace

Targets& targets() {
    static Targets current = defaults();
    return current;
}

}  // namespace sidebar_actions
