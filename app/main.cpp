// Entry points of the application library. The engine creates the application object, enters qalmora_main, then
// places the root window into its host window and runs the event loop.

#include "root/qalmora_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

namespace {
QWidget* rootWindow = nullptr;
}

extern "C" Q_DECL_EXPORT int qalmora_main(int argc, char** argv) {
    (void)argc;
    (void)argv;  // the application takes no arguments
    if (!qApp) return 1;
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
