#include "screens/sidebars/sidebar_actions.h"

#include "core/async.h"
#include "screens/chat/chat_view.h"
#include "screens/home/dialogs/create_channel_dialog.h"
#include "screens/placeholder_page.h"
#include "widgets/navigator.h"
#include "widgets/page_header.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace sidebar_actions {
namespace {

void push(QWidget* from, QWidget* page) {
    Navigator* navigator = Navigator::of(from);
    if (!navigator) {
        delete page;
        return;
    }
    detach(navigator->push(page));
}

// A page that is not part of the application yet: its name under a header whose back arrow (and Esc) leaves it.
void pushPlaceholder(QWidget* from, const QString& title, const QString& detail) {
    auto* page = new QWidget;
    page->setObjectName(title);
    placeholder_page::build(page, title, detail);
    auto* column = static_cast<QVBoxLayout*>(page->layout());
    column->setContentsMargins(0, 0, 0, 0);
    column->insertWidget(0, new PageHeader(QString(), page));
    push(from, page);
}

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
        .openServerSettings = [](QWidget* from, AppContext&,
                                 const ServerModel& server) { pushPlaceholder(from, QStringLiteral("ServerSettingsScreen"), server.name); },
        .createChannelDialog = &askNewChannel,
        .showProfilePopup = [](QWidget*, AppContext&, const QString&) {},
        .openChatPage = [](QWidget* from, AppContext& context,
                           const ChannelModel& channel) { push(from, chatPage(context, channel)); },
        .openProfilePage = [](QWidget* from, AppContext&,
                              const QString& userId) { pushPlaceholder(from, QStringLiteral("ProfileScreen"), userId); },
    };
}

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

Targets& targets() {
    static Targets current = defaults();
    return current;
}

}  // namespace sidebar_actions
