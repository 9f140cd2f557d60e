// Entry points of the application library. The engine creates the application object, enters qalmora_main, then
// places the root window into its host window and runs the event loop.

#include "core/preferences.h"
#include "root/qalmora_app.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QWidget>

#include <cstdio>

namespace {
QWidget* rootWindow = nullptr;

// One running client per profile, so that two processes never write one encrypted store. The lock is held until
// the process ends; a lock left by a process that died is taken over.
bool claimProfile() {
    const QString dir = applicationDataDirectory();
    if (dir.isEmpty() || !QDir().mkpath(dir)) return true;
    static QLockFile lock(dir + QStringLiteral("/running.lock"));
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) return true;
    std::fprintf(stderr, "QALMORA is already running with this profile (%s); this start ends here.\n",
                 qPrintable(QDir::toNativeSeparators(dir)));
    return false;
}
}  // namespace

extern "C" Q_DECL_EXPORT int qalmora_main(int argc, char** argv) {
    (void)argc;
    (void)argv;  // the application takes no arguments
    if (!qApp) return 1;
    if (!claimProfile()) return 1;
    QElapsedTimer started;
    started.start();
    // The push and notification set-up that other platforms run here has nothing to do on this one.
    auto* app = new QalmoraApp;
    app->resize(1280, 720);
    rootWindow = app;
    if (qEnvironmentVariableIsSet("QALMORA_TRACE_START"))
        qInfo("[START] root window built after %lld ms", static_cast<long long>(started.elapsed()));
    return 0;
}

extern "C" Q_DECL_EXPORT QWidget* qalmora_root_window() {
    return rootWindow;
}
