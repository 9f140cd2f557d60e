#include "screens/profile/profile_popup.h"

#include "core/async.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/profile/profile_common.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/icon_table.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/profile_card.h"
#include "widgets/tap_action.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kPopupMaxWidth = 360;

struct PopupScope {
    AppContext& context;
    QString userId;
    QPointer<Navigator> nav;
    // False once the dialog has closed, however it closed: its widgets live on until their deferred delete.
    std::shared_ptr<bool> open = std::make_shared<bool>(true);
};

// The navigator's top page, for the page pushers that look the navigator up from a widget on it.
QWidget* pageOn(Navigator* nav) {
    return nav ? nav->top() : nullptr;
}

QCoro::Task<> messageFromPopup(PopupScope scope, QPointer<QWidget> content) {
    ChannelModel channel;
    try {
        auto opened = scope.context.state.openOrCreateDm(scope.userId);
        channel = co_await opened;
    } catch (...) {
        // The dialog stays open.
        co_return;
    }
    if (!*scope.open || !content || !scope.nav) co_return;
    OverlayHost::close(content);
    QWidget* from = pageOn(scope.nav);
    callIfSet(scope.context.routes.openChatPage, from, scope.context, channel);
}

}  // namespace

QCoro::Task<> showProfilePopup(QWidget* from, AppContext& context, QString userId) {
    QPointer<QWidget> caller(from);
    PopupScope scope{context, userId, Navigator::of(from)};
    const ThemeTokens tokens = context.theme.tokens();
    AppState& state = context.state;
    const bool own = state.currentUser && state.currentUser->id == userId;

    auto request = own ? state.api.me() : state.api.userById(userId);
    ApiResponse reply = co_await request;
    AppUser user = AppUser::fromJson(reply.body);
    // The list row or message that asked may be gone, or covered by another page, by now.
    if (!caller || !caller->isVisible() || !profile_common::onStack(caller)) co_return;
    const L* l = L::of(caller);
    if (!l) co_return;

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("profilePopup"));
    content->setMinimumWidth(kPopupMaxWidth);
    content->setMaximumWidth(kPopupMaxWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    QPointer<QWidget> guard(content);

    std::vector<QWidget*> actions;
    auto* full = new QPushButton(l->profilePopupFullProfile());
    full->setObjectName(QStringLiteral("profilePopupFullProfile"));
    full->setProperty("flat", true);
    full->setCursor(Qt::PointingHandCursor);
    QObject::connect(full, &QPushButton::clicked, content, [scope, guard] {
        if (!*scope.open) return;
        if (guard) OverlayHost::close(guard);
        if (scope.nav) callIfSet(scope.context.routes.openProfilePage, pageOn(scope.nav), scope.context, scope.userId);
    });
    actions.push_back(full);
    if (!own) {
        const QColor onAccent = scope.context.theme.colours().onAccent;
        QPushButton* message = profile_common::iconButton(icons::chatBubble, onAccent, false, 16);
        message->setObjectName(QStringLiteral("profilePopupMessage"));
        message->setText(l->profileActionMessage());
        // Quick taps open the conversation once, with one request.
        QObject::connect(message, &QPushButton::clicked, content, [scope, guard, tap = TapAction()]() mutable {
            tap.start([scope, guard] { return messageFromPopup(scope, guard); });
        });
        actions.push_back(message);
    }

    std::optional<PresenceStatus> presence;
    auto found = state.presence.find(user.id);
    if (found != state.presence.end()) presence = found->second;
    column->addWidget(new ProfileCard(std::move(user), tokens, presence, std::move(actions), true, content));

    OverlayHost* host = OverlayHost::of(caller);
    auto shown = host->showDialog(content);
    // The card brings its own surface: the dialog's frame stays transparent around it.
    if (QWidget* frame = content->parentWidget())
        frame->setStyleSheet(QStringLiteral("QWidget#overlayDialog { background: transparent; }"));
    std::shared_ptr<bool> open = scope.open;
    co_await shown;
    *open = false;
}
