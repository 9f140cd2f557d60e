#include "root/app_lock_gate.h"

#include "core/app_lock.h"
#include "core/async.h"
#include "root/root_router.h"
#include "root/shell_session.h"
#include "screens/lock/lock_screen.h"
#include "theme/theme_provider.h"
#include "widgets/progress_spinner.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

AppLockGate::AppLockGate(ThemeProvider& theme, std::function<ShellSession&()> session,
                         std::function<AppContext&()> context, QWidget* parent)
    : QWidget(parent), _theme(theme), _session(std::move(session)), _context(std::move(context)) {
    setObjectName(QStringLiteral("AppLockGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _spinner = ProgressSpinner::page(this);
    layout->addWidget(_spinner);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &AppLockGate::_onApplicationStateChanged);
    // A store that answers at once (the usual case) decides before the first frame, so the first frame already
    // shows the router or the PIN pad; a slower one shows the spinner meanwhile.
    detach(_refreshLockState());
}

QCoro::Task<> AppLockGate::_refreshLockState() {
    QPointer self(this);
    bool locked = false;
    try {
        auto stored = AppLock::isPinStored();
        locked = co_await stored;
    } catch (...) {
        // An unreadable store is treated as locked: the pad then fails to verify and offers only the way out
        // through the forgotten PIN, which wipes the store.
        locked = true;
    }
    if (!self) co_return;
    _loading = false;
    if (_router || _lock) co_return;
    if (!locked) {
        _showRouter();
        co_return;
    }
    QPointer<AppLockGate> gate(this);
    _lock = new LockScreen(_context(), false, [gate] {
        // Deferred: the pad is still running the code that reported.
        if (!gate) return;
        QTimer::singleShot(0, gate, [gate] {
            if (gate && gate->_lock) gate->_showRouter();
        });
    });
    _replaceContent(_lock);
}

void AppLockGate::_replaceContent(QWidget* next) {
    if (_spinner) {
        // The layout hands back the spinner's item, which is ours to delete.
        delete layout()->replaceWidget(_spinner, next);
        delete _spinner;
        _spinner = nullptr;
    } else if (_lock) {
        // The pad goes later: it may still be on the stack of the code that reported.
        delete layout()->replaceWidget(_lock, next);
        _lock->hide();
        _lock->deleteLater();
    } else {
        layout()->addWidget(next);
    }
    next->show();
}

void AppLockGate::_showRouter() {
    _router = new RootRouter(_session(), _context(), this);
    _replaceContent(_router);
    _lock = nullptr;
}

AppLockGate::Lifecycle AppLockGate::fromQt(Qt::ApplicationState state) {
    switch (state) {
        case Qt::ApplicationActive:
            return Lifecycle::Resumed;
        case Qt::ApplicationInactive:
            return Lifecycle::Inactive;
        case Qt::ApplicationHidden:
            return Lifecycle::Hidden;
        case Qt::ApplicationSuspended:
            return Lifecycle::Paused;
    }
    return Lifecycle::Inactive;
}

void AppLockGate::_onApplicationStateChanged(Qt::ApplicationState state) {
    onLifecycleChanged(fromQt(state));
}

void AppLockGate::onLifecycleChanged(Lifecycle state) {
    ShellSession& session = _session();
    session.setAppInForeground(state == Lifecycle::Resumed);
    if (state == Lifecycle::Resumed && session.routerInputs().signedIn) {
        session.refreshFriends();
        session.refreshServers();
    }
    if (state == Lifecycle::Paused || state == Lifecycle::Hidden) _theme.flushPendingSave();
}
