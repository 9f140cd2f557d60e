// The top-level window that hosts the engine's view.
#pragma once
#include <memory>

#include "engine_api.h"
#include "view_controller.h"
#include "win32_window.h"

class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(const EngineProject& project) : _project(project) {}
    ~EngineWindow() override { view_controller_.reset(); }

protected:
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool AfterOpen() override;
    void BeforeClose() override;

private:
    EngineProject _project;
    std::unique_ptr<ViewController> view_controller_;
};

// The core plugin of the desktop SDK first (it is inside this program), then the three plugin libraries.
void RegisterNativePlugins(QalmoraEngineRef engine);
