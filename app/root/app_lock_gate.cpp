#include "root/app_lock_gate.h"

#include "core/app_lock.h"
#include "core/async.h"
#include "l10n/l.h"
#include "root/root_router.h"
#include "root/shell_session.h"
#include "screens/lock/lock_screen.h"
#include "theme/theme_provider.h"
#include "widgets/progress_spinner.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <optional>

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
    std::optional<bool> locked;
    for (int read = 0; read < kStoreReads && !locked; ++read) {
        if (read > 0) {
            // A store that failed once is given a moment before it is asked again.
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(kStoreReadPauseMs);
            co_await pause;
            if (!self) co_return;
        }
        try {
            auto stored = AppLock::isPinStored();
            locked = co_await stored;
        } catch (...) {
        }
        if (!self) co_return;
    }
    _loading = false;
    if (_router || _lock) co_return;
    if (!locked) {
        // Whether a PIN is stored is unknown: neither the pad (there may be none, and every entry would be wrong)
        // nor the router (the session lives in the same store). The page says so and reads again on request.
        _showStoreUnreadable();
        co_return;
    }
    if (!*locked) {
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

void AppLockGate::_showStoreUnreadable() {
    if (_unreadable) {
        // Read again and failed again: the page stays, its button usable again.
        _unreadable->setEnabled(true);
        return;
    }
    _unreadable = new QWidget;
    _unreadable->setObjectName(QStringLiteral("lockGateStoreUnreadable"));
    auto* column = new QVBoxLayout(_unreadable);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->addStretch();
    _unreadableText = new QLabel(_unreadable);
    _unreadableText->setObjectName(QStringLiteral("lockGateStoreUnreadableText"));
    _unreadableText->setAlignment(Qt::AlignCenter);
    _unreadableText->setWordWrap(true);
    column->addWidget(_unreadableText);
    _tryAgain = new QPushButton(_unreadable);
    _tryAgain->setObjectName(QStringLiteral("lockGateTryAgain"));
    _tryAgain->setCursor(Qt::PointingHandCursor);
    connect(_tryAgain, &QPushButton::clicked, this, [this] {
        _unreadable->setEnabled(false);
        _loading = true;
        detach(_refreshLockState());
    });
    column->addWidget(_tryAgain, 0, Qt::AlignHCenter);
    column->addStretch();
    _retranslate();
    _replaceContent(_unreadable);
}

void AppLockGate::_retranslate() {
    if (!_unreadable) return;
    const L* found = L::of(this);
    const L& l = found ? *found : lookupL(QStringLiteral("en"));
    _unreadableText->setText(l.lockStoreUnreadable());
    _tryAgain->setText(l.lockTryAgain());
}

void AppLockGate::changeEvent(QEvent* event) {
    // The window may announce its new locale before it marks its language scope: read the texts after it.
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::ParentChange)
        QTimer::singleShot(0, this, &AppLockGate::_retranslate);
    QWidget::changeEvent(event);
}

void AppLockGate::_replaceContent(QWidget* next) {
    if (_spinner) {
        // The layout hands back the spinner's item, which is ours to delete.
        delete layout()->replaceWidget(_spinner, next);
        delete _spinner;
        _spinner = nullptr;
    } else if (_unreadable && _unreadable != next) {
        delete layout()->replaceWidget(_unreadable, next);
        _unreadable->hide();
        // Later: its button may still be on the stack.
        _unreadable->deleteLater();
        _unreadable = nullptr;
        _unreadableText = nullptr;
        _tryAgain = nullptr;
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
