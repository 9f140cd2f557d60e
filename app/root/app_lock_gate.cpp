#include "root/app_lock_gate.h"

#include "root/root_router.h"
#include "root/shell_session.h"
#include "theme/theme_provider.h"
#include "widgets/progress_spinner.h"

#include <QGuiApplication>
#include <QVBoxLayout>

AppLockGate::AppLockGate(ThemeProvider& theme, std::function<ShellSession&()> session,
                         std::function<AppContext&()> context, QWidget* parent)
    : QWidget(parent), theme_(theme), session_(std::move(session)), context_(std::move(context)) {
    setObjectName(QStringLiteral("AppLockGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    spinner_ = ProgressSpinner::page(this);
    layout->addWidget(spinner_);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &AppLockGate::onApplicationStateChanged);
    // Before the first frame, so the router shows from the first frame on.
    _refreshLockState();
}

void AppLockGate::_refreshLockState() {
    loading_ = false;
    if (!router_) {
        router_ = new RootRouter(session_(), context_(), this);
        layout()->replaceWidget(spinner_, router_);
        delete spinner_;
        spinner_ = nullptr;
    }
}

AppLockGate::Lifecycle AppLockGate::fromQt(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive: return Lifecycle::Resumed;
    case Qt::ApplicationInactive: return Lifecycle::Inactive;
    case Qt::ApplicationHidden: return Lifecycle::Hidden;
    case Qt::ApplicationSuspended: return Lifecycle::Paused;
    }
    return Lifecycle::Inactive;
}

void AppLockGate::onApplicationStateChanged(Qt::ApplicationState state) { onLifecycleChanged(fromQt(state)); }

void AppLockGate::onLifecycleChanged(Lifecycle state) {
    ShellSession& session = session_();
    session.setAppInForeground(state == Lifecycle::Resumed);
    if (state == Lifecycle::Resumed && session.routerInputs().signedIn) {
        session.refreshFriends();
        session.refreshServers();
    }
    if (state == Lifecycle::Paused || state == Lifecycle::Hidden) theme_.flushPendingSave();
}
