/*
 * Turns the host's EngineProject into the engine's C start-up record, creates the engine and the
 * view controller in one step, and keeps the controller, its engine and the native view window
 * until destruction.
 */
#include "view_controller.h"

#include <cstdio>

// Paths are relative to the data folder and use backslashes: "data" gives "data\app.so", which the
// engine resolves against the program's folder.
EngineProject::EngineProject(const std::wstring& data_folder)
    : assetsPath(data_folder + L"\\compiled_assets"),
      icuDataPath(data_folder + L"\\icudtl.dat"),
      appLibraryPath(data_folder + L"\\app.so") {}

ViewController::ViewController(int width, int height, const EngineProject& project) {
    // Holds pointers into the project's strings only for the create call; the engine copies the
    // arguments it is given.
    std::vector<const char*> argv;
    argv.reserve(project.entrypointArguments.size());
    for (const std::string& argument : project.entrypointArguments) argv.push_back(argument.c_str());
    QalmoraEngineProject p{};
    p.assets_path = project.assetsPath.c_str();
    p.icu_data_path = project.icuDataPath.c_str();
    p.app_library_path = project.appLibraryPath.c_str();
    p.entrypoint = project.entrypoint.empty() ? nullptr : project.entrypoint.c_str();
    p.entrypoint_argc = static_cast<int>(argv.size());
    p.entrypoint_argv = argv.empty() ? nullptr : argv.data();
    p.option_1 = project.option1;
    p.option_2 = project.option2;
    p.option_3 = project.option3;
    // The view controller takes over the engine; a null engine, or an entry point that fails,
    // gives a null controller.
    _controller = QalmoraViewControllerCreate(width, height, QalmoraEngineCreate(&p));
    if (!_controller) {
        std::fputs("Failed to create view controller.\n", stderr);
        std::fflush(stderr);
        return;
    }
    _engine = QalmoraViewControllerGetEngine(_controller);
    view_window_ = QalmoraViewGetNativeWindow(QalmoraViewControllerGetView(_controller));
}

ViewController::~ViewController() {
    if (_controller) QalmoraViewControllerDestroy(_controller);
}

bool ViewController::HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                              LRESULT* result) {
    return QalmoraViewControllerHandleTopLevelWindowProc(_controller, window, message, wparam, lparam, result);
}

void ViewController::ForceRedraw() {
    QalmoraViewControllerForceRedraw(_controller);
}
