// Entry points of the application library. The engine creates the application object, enters qalmora_main, then
// places the root window into its host window and runs the event loop.

#include "core/owner_only_file.h"
#include "core/preferences.h"
#include "core/profile_lock.h"
#include "root/qalmora_app.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

#include <unistd.h>

namespace {
QWidget* rootWindow = nullptr;

// How long a later start waits for the running client to answer.
constexpr int kHandOverMs = 5000;

// Brings the window the root lives in to the front: the host's top-level window, when the root was placed into it.
void bringRootToFront() {
    if (!rootWindow) return;
    QWindow* top = rootWindow->windowHandle();
    while (top && top->parent()) top = top->parent();
    if (!top) return;
    // The host's window may be one of this process's own, known here only through a foreign handle.
    for (QWindow* own : QGuiApplication::topLevelWindows())
        if (own != top && own->type() != Qt::ForeignWindow && own->winId() == top->winId()) top = own;
    if (top->windowStates() & Qt::WindowMinimized) top->showNormal();
    top->raise();
    top->requestActivate();
}

void say(const QString& line) {
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

// Only a running client refuses a start; a later start on its profile brings that client's window to the front
// and ends without a word of failure.
bool claimProfile() {
    const QString dir = applicationDataDirectory();
    if (dir.isEmpty()) return true;
    const QString shown = QDir::toNativeSeparators(dir);
    if (!owner_only::makePrivateFolder(dir)) {
        say(QStringLiteral("QALMORA cannot create its profile folder %1; this start ends here.").arg(shown));
        return false;
    }
    static ProfileLock lock(dir + QStringLiteral("/running.lock"));
    switch (lock.claim()) {
        case ProfileLock::Claim::held: {
            // Goes with the application object, while the event loop it needs still exists.
            auto* channel = new InstanceChannel(bringRootToFront, qApp);
            if (!channel->listen(InstanceChannel::socketNameFor(dir)))
                say(QStringLiteral("QALMORA cannot listen for later starts on this profile (%1).").arg(shown));
            return true;
        }
        case ProfileLock::Claim::inUse:
            if (InstanceChannel::askToBringToFront(InstanceChannel::socketNameFor(dir), kHandOverMs)) {
                say(QStringLiteral("QALMORA is already running with this profile (%1): its window was brought to the "
                                   "front.")
                        .arg(shown));
                // Nothing of this start has begun yet: it ends here, successfully, without a window of its own.
                ::_exit(0);
            }
            say(QStringLiteral(
                    "QALMORA is already running with this profile (%1), but does not answer; this start ends "
                    "here.")
                    .arg(shown));
            return false;
        case ProfileLock::Claim::failed:
            say(QStringLiteral("QALMORA cannot write its lock file %1 (%2); this start ends here.")
                    .arg(QDir::toNativeSeparators(lock.path()), lock.error()));
            return false;
    }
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
