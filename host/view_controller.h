// The host's side of the engine binding: owns one engine view controller and reports its failure.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "engine_api.h"

// How to start the engine; built once in wWinMain and copied into the window.
struct EngineProject {
    explicit EngineProject(const std::wstring& data_folder);

    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring appLibraryPath;
    std::string entrypoint;  // empty: the engine's default entry point
    std::vector<std::string> entrypointArguments;
    // The engine's three reserved start-up options (QalmoraEngineProject::option_1..3): always 0, read by nothing.
    int option1 = 0;
    int option2 = 0;
    int option3 = 0;
};

class ViewController {
public:
    ViewController(int width, int height, const EngineProject& project);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    QalmoraEngineRef engine() const { return _engine; }
    HWND viewWindow() const { return view_window_; }
    bool HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
    void ForceRedraw();

private:
    QalmoraViewControllerRef _controller = nullptr;
    QalmoraEngineRef _engine = nullptr;
    HWND view_window_ = nullptr;
};
