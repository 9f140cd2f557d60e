// Entry points of the application library. The engine creates the application object, enters qalmora_main, then
// places the root window into its host window and runs the event loop.

#include <QApplication>
#include <QWidget>

namespace {
QWidget* rootWindow = nullptr;
}

extern "C" Q_DECL_EXPORT int qalmora_main(int argc, char** argv) {
    (void)argc;
    (void)argv;  // the application takes no arguments
    if (!qApp) return 1;
    rootWindow = new QWidget;
    rootWindow->setWindowTitle(QStringLiteral("QALMORA"));
    rootWindow->resize(1280, 720);
    return 0;
}

extern "C" Q_DECL_EXPORT QWidget* qalmora_root_window() { return rootWindow; }
