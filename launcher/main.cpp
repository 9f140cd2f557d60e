// Linux launcher: the Linux counterpart of the Windows program. It opens a hidden top-level window
// sized for the screen's DPI, starts `app` through the engine layer inside it, shows the window
// after the first frame and runs the event loop until the window is closed.
#include <QApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine_api.h"

namespace {

struct ControllerDeleter {
    void operator()(QalmoraViewController* controller) const { QalmoraViewControllerDestroy(controller); }
};

class TopLevelWindow : public QWindow {
public:
    QalmoraViewRef view = nullptr;

protected:
    bool event(QEvent* event) override {
        // Ends the loop outright: quit() first offers every window a close of its own, and one that declines it
        // would keep the program running without a window (and the user online).
        if (event->type() == QEvent::Close) QCoreApplication::exit(0);
        return QWindow::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWindow::resizeEvent(event);
        // Keeps the view filling the window.
        if (view) QalmoraViewSetNativeParent(view, winId(), physicalWidth(), physicalHeight());
    }

public:
    int physicalWidth() const { return qRound(width() * devicePixelRatio()); }
    int physicalHeight() const { return qRound(height() * devicePixelRatio()); }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The top-level window is ours, not a widget's: the loop ends when it is closed.
    application.setQuitOnLastWindowClosed(false);

    std::vector<const char*> arguments(argv + 1, argv + argc);
    QalmoraEngineProject project{};
    project.assets_path = L"data\\compiled_assets";
    project.icu_data_path = L"data\\icudtl.dat";
    project.app_library_path = L"data\\app.so";
    project.entrypoint_argc = static_cast<int>(arguments.size());
    project.entrypoint_argv = arguments.data();

    TopLevelWindow window;
    window.setTitle(QStringLiteral("QALMORA"));
    window.setGeometry(10, 10, 1280, 720);  // logical pixels; Qt scales them for the screen
    window.create();

    std::unique_ptr<QalmoraViewController, ControllerDeleter> controller(
        QalmoraViewControllerCreate(window.physicalWidth(), window.physicalHeight(), QalmoraEngineCreate(&project)));
    if (!controller) {
        std::fputs("Failed to create view controller.\n", stderr);
        return 1;
    }
    QalmoraViewRef view = QalmoraViewControllerGetView(controller.get());
    if (!view || !QalmoraViewSetNativeParent(view, window.winId(), window.physicalWidth(), window.physicalHeight()))
        return 1;
    window.view = view;
    QalmoraEngineSetNextFrameCallback(
        QalmoraViewControllerGetEngine(controller.get()), [](void* w) { static_cast<TopLevelWindow*>(w)->show(); },
        &window);
    QalmoraViewControllerForceRedraw(controller.get());
    const int result = application.exec();
    window.view = nullptr;
    controller.reset();
    return result;
}
