/*
 * Supplies the screens' default table of targets and lets a window carry its own table in place of
 * it. targets() looks among the window's direct children for a PlacedTargets holder and returns
 * its table, else a static table built once from defaults(). The page targets of the default table
 * create their page and hand it to push(), which gives it to the Navigator found from `from`. The
 * create-channel target awaits the dialog and turns its request into a NewChannel.
 */
#include "screens/sidebars/sidebar_actions.h"

#include "core/async.h"
#include "screens/chat/chat_view.h"
#include "screens/home/dialogs/create_channel_dialog.h"
#include "screens/profile/profile_popup.h"
#include "screens/profile/profile_screen.h"
#include "screens/server/server_settings_screen.h"
#include "widgets/navigator.h"
#include "widgets/page_header.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace sidebar_actions {
namespace {

// Takes ownership of `page`: the pages handed in are created without a parent, so with no
// navigator above `from` nothing else would free them and the page is deleted here.
void push(QWidget* from, QWidget* page) {
    Navigator* navigator = Navigator::of(from);
    if (!navigator) {
        delete page;
        return;
    }
    detach(navigator->push(page));
}

// A dismissed dialog gives no request and so no channel; otherwise name, type and parent id are
// copied over unchanged.
QCoro::Task<std::optional<NewChannel>> askNewChannel(QWidget* from, AppContext& context,
                                                     std::vector<ChannelModel> categories,
                                                     std::optional<QString> initialParentId) {
    auto asked = CreateChannelDialog::open(context, from, std::move(categories), std::move(initialParentId));
    const std::optional<NewChannelRequest> request = co_await asked;
    if (!request) co_return std::nullopt;
    co_return NewChannel{request->name, request->type, request->parentId};
}

Targets defaults() {
    return {
        .openServerSettings = [](QWidget* from, AppContext& context,
                                 const ServerModel& server) { push(from, new ServerSettingsScreen(context, server)); },
        .createChannelDialog = &askNewChannel,
        .showProfilePopup = [](QWidget* from, AppContext& context,
                               const QString& userId) { detach(::showProfilePopup(from, context, userId)); },
        .openChatPage = [](QWidget* from, AppContext& context,
                           const ChannelModel& channel) { push(from, chatPage(context, channel)); },
        .openProfilePage = [](QWidget* from, AppContext& context,
                              const QString& userId) { push(from, new ProfileScreen(context, userId)); },
    };
}

// The table a window carries; found as the window's direct child.
class PlacedTargets : public QObject {
public:
    // Parented to the window, so it goes with the window; targets() sees it only while it stays a
    // direct child of the window.
    PlacedTargets(QWidget* window, Targets table) : QObject(window), table_(std::move(table)) {}
    const Targets& table() const { return table_; }

private:
    const Targets table_;
};

}  // namespace

QWidget* chatPage(AppContext& context, const ChannelModel& channel) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("chatPage"));
    page->setProperty("page", true);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PageHeader(QString(), page));
    auto* view = new ChatView(context, channel, page);
    column->addWidget(view, 1);
    // Typing starts at once; Esc still reaches the page's back arrow through the composer.
    page->setFocusProxy(view->composer());
    return page;
}

// A null `from` skips the search; the first PlacedTargets child wins, and the default table is
// built on the first call that finds none and kept from then on.
const Targets& targets(const QWidget* from) {
    if (from)
        for (QObject* child : from->window()->children())
            if (auto* placed = dynamic_cast<PlacedTargets*>(child)) return placed->table();
    static const Targets screens = defaults();
    return screens;
}

QObject* placeTargets(QWidget* window, Targets table) {
    return new PlacedTargets(window, std::move(table));
}

}  // namespace sidebar_actions
