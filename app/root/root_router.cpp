#include "root/root_router.h"

#include "core/async.h"
#include "screens/app_context.h"
#include "screens/auth/auth_screen.h"
#include "screens/chat/quick_reaction_menu.h"
#include "screens/home/home_shell.h"
#include "screens/home/status_menu.h"
#include "screens/lock/lock_screen.h"
#include "screens/voice/incoming_call_screen.h"
#include "theme/theme_provider.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/progress_spinner.h"

#include <QEvent>
#include <QStackedLayout>
#include <QTimer>

RootRouter::Decision RootRouter::decide(const RouterInputs& in) {
    if (in.bootstrapping) return {Screen::Spinner, {}, {}};
    if (!in.signedIn) return {Screen::SignIn, {}, {}};
    if (in.versionTooOld) return {Screen::UpdateRequired, in.versionTooOld, {}};
    if (!in.firstRingingChannelId) return {Screen::Home, {}, {}};
    return {Screen::IncomingCall, {}, *in.firstRingingChannelId};
}

RootRouter::RootRouter(ShellSession& session, AppContext& context, QWidget* parent)
    : QWidget(parent), session_(session), context_(context), stack_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("RootRouter"));
    stack_->setContentsMargins(0, 0, 0, 0);
    connect(&session_.notifier(), &ChangeNotifier::changed, this, &RootRouter::rebuild);
    rebuild();
}

void RootRouter::rebuild() {
    const Decision d = decide(session_.routerInputs());
    const bool same = widget_ && d.screen == current_;
    // A ringing call is seen over every page pushed above the shell, or it could not be answered; the pages come
    // back as they were when it ends.
    if (Navigator* nav = Navigator::of(this); nav && nav->rootInFront() != (d.screen == Screen::IncomingCall))
        nav->showRootInFront(d.screen == Screen::IncomingCall);
    switch (d.screen) {
        case Screen::Spinner:
            if (!same) showScreen(ProgressSpinner::page(), d.screen);
            break;
        case Screen::SignIn:
            themeLoaded_ = false;
            if (!same) {
                // The forgotten-PIN action signs out from its own page, and its flow goes on above the sign-in
                // screen; any other way out leaves nothing of the old account in the window.
                auto* lock = qobject_cast<LockScreen*>(topPage());
                const bool lockFlowGoesOn = lock && lock->isSigningOut();
                showScreen(new AuthScreen(context_), d.screen);
                closeWindowOverlays();
                if (lockFlowGoesOn)
                    closePagesAfterLockFlow();
                else
                    closePages();
            }
            break;
        case Screen::UpdateRequired:
            if (same) {
                static_cast<UpdateRequiredScreen*>(widget_.data())->setInfo(*d.versionTooOld);
            } else {
                // Shown alone: nothing stays over it and nothing leads back.
                showScreen(new UpdateRequiredScreen(*d.versionTooOld), d.screen);
                closeWindowOverlays();
                closePages();
            }
            break;
        case Screen::Home:
            if (!same) {
                if (home_ && current_ == Screen::IncomingCall) {
                    // The call is over: the shell underneath comes back as it was.
                    QWidget* call = widget_;
                    widget_ = home_;
                    current_ = Screen::Home;
                    stack_->setCurrentWidget(home_);
                    dropScreen(call, Screen::Home);
                } else {
                    showScreen(new HomeShell(context_), d.screen);
                    home_ = widget_;
                }
            }
            if (!themeLoaded_) {
                themeLoaded_ = true;
                loadAccountThemeAfterFrame(home_);
            }
            break;
        case Screen::IncomingCall:
            if (same)
                static_cast<IncomingCallScreen*>(widget_.data())->setChannelId(d.ringingChannelId);
            else if (home_ && current_ == Screen::Home)
                showOverHome(new IncomingCallScreen(context_, d.ringingChannelId));
            else
                showScreen(new IncomingCallScreen(context_, d.ringingChannelId), d.screen);
            if (current_ == Screen::IncomingCall && widget_ && !same) {
                // Esc declines at once, without a click into the screen first.
                widget_->setFocus(Qt::OtherFocusReason);
            }
            break;
    }
}

void RootRouter::dropScreen(QWidget* widget, Screen next) {
    if (!widget) return;
    // A home shell replaced before it was ever drawn still had its frame: the request goes out now, unless the user
    // has just signed out.
    if (awaitingFrame_ == widget) {
        if (next != Screen::SignIn) loadAccountTheme();
        awaitingFrame_ = nullptr;
    }
    stack_->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

void RootRouter::showScreen(QWidget* widget, Screen screen) {
    // Everything the router shows goes: the screen in front and the shell under a ringing call.
    if (home_ && home_ != widget_) dropScreen(home_, screen);
    dropScreen(widget_, screen);
    home_ = nullptr;
    widget->setParent(this);
    stack_->addWidget(widget);
    stack_->setCurrentWidget(widget);
    widget_ = widget;
    current_ = screen;
}

void RootRouter::showOverHome(QWidget* widget) {
    widget->setParent(this);
    stack_->addWidget(widget);
    stack_->setCurrentWidget(widget);
    widget_ = widget;
    current_ = Screen::IncomingCall;
}

QWidget* RootRouter::topPage() const {
    Navigator* nav = Navigator::of(this);
    return nav ? nav->top() : nullptr;
}

void RootRouter::closeWindowOverlays() {
    // Dialogs, sheets and pop-up cards, then the two menus that live beside them in the window.
    if (auto* host = window()->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly))
        while (host->closeTop()) {
        }
    if (StatusMenu* menu = StatusMenu::current(this)) menu->choose(std::nullopt);
    if (QuickReactionMenu* menu = QuickReactionMenu::current(this)) menu->finish({});
}

void RootRouter::closePages() {
    if (Navigator* nav = Navigator::of(this)) nav->popToRoot();
}

void RootRouter::closePagesAfterLockFlow() {
    QPointer<Navigator> nav = Navigator::of(this);
    if (!nav || closingPages_) return;
    auto close = [this, nav] {
        if (!nav || current_ != Screen::SignIn) return false;
        // The forgotten-PIN flow goes on over the sign-in screen while its lock screen is on top.
        if (qobject_cast<LockScreen*>(nav->top())) return false;
        closeWindowOverlays();
        nav->popToRoot();
        return true;
    };
    // Looked at a turn after each change of the stack: a flow pops one page and pushes its next in one go.
    closingPages_ = true;
    auto* watch = new QObject(this);
    connect(nav, &Navigator::stackChanged, watch, [this, watch, close] {
        QTimer::singleShot(0, watch, [this, watch, close] {
            if (current_ == Screen::SignIn && !close()) return;
            closingPages_ = false;
            watch->deleteLater();
        });
    });
}

void RootRouter::loadAccountThemeAfterFrame(QWidget* home) {
    awaitingFrame_ = home;
    home->installEventFilter(this);
}

bool RootRouter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched == awaitingFrame_) {
        watched->removeEventFilter(this);
        // After the frame, not inside its paint.
        QTimer::singleShot(0, this, &RootRouter::loadAccountTheme);
    }
    return QWidget::eventFilter(watched, event);
}

void RootRouter::loadAccountTheme() {
    if (!awaitingFrame_) return;
    awaitingFrame_->removeEventFilter(this);
    awaitingFrame_ = nullptr;
    detach(context_.theme.loadFromServer());
}
