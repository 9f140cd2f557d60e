#include "root/root_router.h"

#include "core/async.h"
#include "screens/app_context.h"
#include "screens/auth/auth_screen.h"
#include "screens/chat/quick_reaction_menu.h"
#include "screens/home/home_fonts.h"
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
    : QWidget(parent), _session(session), _context(context), _stack(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("RootRouter"));
    _stack->setContentsMargins(0, 0, 0, 0);
    connect(&_session.notifier(), &ChangeNotifier::changed, this, &RootRouter::_rebuild);
    _rebuild();
}

void RootRouter::_rebuild() {
    const Decision d = decide(_session.routerInputs());
    const bool same = _widget && d.screen == _current;
    // A ringing call is seen over every page pushed above the shell, or it could not be answered; the pages come
    // back as they were when it ends.
    if (Navigator* nav = Navigator::of(this); nav && nav->rootInFront() != (d.screen == Screen::IncomingCall))
        nav->showRootInFront(d.screen == Screen::IncomingCall);
    switch (d.screen) {
        case Screen::Spinner:
            if (!same) {
                _showScreen(ProgressSpinner::page(), d.screen);
                _preloadHomeAfterFrame(_widget);
            }
            break;
        case Screen::SignIn:
            _themeLoaded = false;
            if (!same) {
                // The forgotten-PIN action signs out from its own page, and its flow goes on above the sign-in
                // screen; any other way out leaves nothing of the old account in the window.
                auto* lock = qobject_cast<LockScreen*>(_topPage());
                const bool lockFlowGoesOn = lock && lock->isSigningOut();
                // Nobody is signed in: nothing of the last account's look (theme, font, wallpaper, saved themes)
                // shows here or to the next account, which brings its own.
                _context.theme.resetForSignOut();
                _showScreen(new AuthScreen(_context), d.screen);
                _preloadHomeAfterFrame(_widget);
                _closeWindowOverlays();
                if (lockFlowGoesOn)
                    _closePagesAfterLockFlow();
                else
                    _closePages();
            }
            break;
        case Screen::UpdateRequired:
            if (same) {
                static_cast<UpdateRequiredScreen*>(_widget.data())->setInfo(*d.versionTooOld);
            } else {
                // Shown alone: nothing stays over it and nothing leads back.
                _showScreen(new UpdateRequiredScreen(*d.versionTooOld), d.screen);
                _closeWindowOverlays();
                _closePages();
            }
            break;
        case Screen::Home:
            if (!same) {
                if (_home && _current == Screen::IncomingCall) {
                    // The call is over: the shell underneath comes back as it was.
                    QWidget* call = _widget;
                    _widget = _home;
                    _current = Screen::Home;
                    _stack->setCurrentWidget(_home);
                    _dropScreen(call, Screen::Home);
                } else {
                    // Made in its place: built elsewhere, every widget of the shell would take the window's style
                    // sheet again when it moves in.
                    _showScreen(new HomeShell(_context, this), d.screen);
                    _home = _widget;
                }
            }
            if (!_themeLoaded) {
                _themeLoaded = true;
                _loadAccountThemeAfterFrame(_home);
            }
            break;
        case Screen::IncomingCall:
            if (same)
                static_cast<IncomingCallScreen*>(_widget.data())->setChannelId(d.ringingChannelId);
            else if (_home && _current == Screen::Home)
                _showOverHome(new IncomingCallScreen(_context, d.ringingChannelId));
            else
                _showScreen(new IncomingCallScreen(_context, d.ringingChannelId), d.screen);
            if (_current == Screen::IncomingCall && _widget && !same) {
                // Esc declines at once, without a click into the screen first.
                _widget->setFocus(Qt::OtherFocusReason);
            }
            break;
    }
}

void RootRouter::_dropScreen(QWidget* widget, Screen next) {
    if (!widget) return;
    // A home shell replaced before it was ever drawn still had its frame: the request goes out now, unless the user
    // has just signed out.
    if (_awaitingFrame == widget) {
        if (next != Screen::SignIn) _loadAccountTheme();
        _awaitingFrame = nullptr;
    }
    _stack->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

void RootRouter::_showScreen(QWidget* widget, Screen screen) {
    // Everything the router shows goes: the screen in front and the shell under a ringing call.
    if (_home && _home != _widget) _dropScreen(_home, screen);
    _dropScreen(_widget, screen);
    _home = nullptr;
    if (widget->parentWidget() != this) widget->setParent(this);
    _stack->addWidget(widget);
    _stack->setCurrentWidget(widget);
    _widget = widget;
    _current = screen;
}

void RootRouter::_showOverHome(QWidget* widget) {
    widget->setParent(this);
    _stack->addWidget(widget);
    _stack->setCurrentWidget(widget);
    _widget = widget;
    _current = Screen::IncomingCall;
}

QWidget* RootRouter::_topPage() const {
    Navigator* nav = Navigator::of(this);
    return nav ? nav->top() : nullptr;
}

void RootRouter::_closeWindowOverlays() {
    // Dialogs, sheets and pop-up cards, then the two menus that live beside them in the window.
    if (auto* host = window()->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly))
        while (host->closeTop()) {
        }
    if (StatusMenu* menu = StatusMenu::current(this)) menu->choose(std::nullopt);
    if (QuickReactionMenu* menu = QuickReactionMenu::current(this)) menu->finish({});
}

void RootRouter::_closePages() {
    if (Navigator* nav = Navigator::of(this)) nav->popToRoot();
}

void RootRouter::_closePagesAfterLockFlow() {
    QPointer<Navigator> nav = Navigator::of(this);
    if (!nav || _closingPages) return;
    auto close = [this, nav] {
        if (!nav || _current != Screen::SignIn) return false;
        // The forgotten-PIN flow goes on over the sign-in screen while its lock screen is on top.
        if (qobject_cast<LockScreen*>(nav->top())) return false;
        _closeWindowOverlays();
        nav->popToRoot();
        return true;
    };
    // Looked at a turn after each change of the stack: a flow pops one page and pushes its next in one go.
    _closingPages = true;
    auto* watch = new QObject(this);
    connect(nav, &Navigator::stackChanged, watch, [this, watch, close] {
        QTimer::singleShot(0, watch, [this, watch, close] {
            if (_current == Screen::SignIn && !close()) return;
            _closingPages = false;
            watch->deleteLater();
        });
    });
}

void RootRouter::_loadAccountThemeAfterFrame(QWidget* home) {
    _awaitingFrame = home;
    home->installEventFilter(this);
}

void RootRouter::_preloadHomeAfterFrame(QWidget* screen) {
    if (_preloadAfter) _preloadAfter->removeEventFilter(this);
    _preloadAfter = screen;
    screen->installEventFilter(this);
}

bool RootRouter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched == _preloadAfter) {
        watched->removeEventFilter(this);
        _preloadAfter = nullptr;
        // After the frame, so the first window pays nothing for it.
        QTimer::singleShot(0, this, [] { home_fonts::preload(); });
    }
    if (event->type() == QEvent::Paint && watched == _awaitingFrame) {
        watched->removeEventFilter(this);
        // After the frame, not inside its paint.
        QTimer::singleShot(0, this, &RootRouter::_loadAccountTheme);
    }
    return QWidget::eventFilter(watched, event);
}

void RootRouter::_loadAccountTheme() {
    if (!_awaitingFrame) return;
    _awaitingFrame->removeEventFilter(this);
    _awaitingFrame = nullptr;
    detach(_context.theme.loadFromServer());
}
