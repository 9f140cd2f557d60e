/*
 * Puts the engine's view inside the top-level window: once the Win32 window exists, a
 * ViewController starts the engine at the client-area size, the plugins register, and the view
 * becomes the window's child. The window stays hidden until the engine's first frame, and each
 * window message is offered to the controller first.
 */
#include "engine_window.h"

#include "core_plugin.h"
#include "secure_storage_plugin.h"
#include "url_launcher_plugin.h"
#include "webrtc_plugin.h"

void RegisterNativePlugins(QalmoraEngineRef engine) {
    FirebaseCorePluginRegisterWithRegistrar(QalmoraEngineGetPluginRegistrar(engine, "FirebaseCorePlugin"));
    SecureStoragePluginRegisterWithRegistrar(QalmoraEngineGetPluginRegistrar(engine, "SecureStoragePlugin"));
    WebRtcPluginRegisterWithRegistrar(QalmoraEngineGetPluginRegistrar(engine, "WebRtcPlugin"));
    UrlLauncherPluginRegisterWithRegistrar(QalmoraEngineGetPluginRegistrar(engine, "UrlLauncherPlugin"));
}

bool EngineWindow::AfterOpen() {
    if (!Win32Window::AfterOpen()) return false;
    const RECT frame = ClientBounds();
    view_controller_ = std::make_unique<ViewController>(frame.right - frame.left, frame.bottom - frame.top, _project);
    // Both stay null when the controller could not be made; false then makes OpenTopLevel fail.
    if (!view_controller_->engine() || !view_controller_->viewWindow()) return false;
    RegisterNativePlugins(view_controller_->engine());
    AttachContent(view_controller_->viewWindow());
    // Set before ForceRedraw so the frame that redraw draws shows the window; the engine runs the
    // callback once, then clears it.
    QalmoraEngineSetNextFrameCallback(
        view_controller_->engine(), [](void* self) { static_cast<EngineWindow*>(self)->Reveal(); }, this);
    view_controller_->ForceRedraw();
    return true;
}

void EngineWindow::BeforeClose() {
    view_controller_.reset();
}

LRESULT EngineWindow::HandleWindowMessage(HWND window, UINT const message, WPARAM const wparam, LPARAM const lparam) {
    if (view_controller_) {
        LRESULT result = 0;
        if (view_controller_->HandleTopLevelWindowProc(window, message, wparam, lparam, &result)) return result;
    }
    if (message == WM_FONTCHANGE && view_controller_) QalmoraEngineReloadSystemFonts(view_controller_->engine());
    return Win32Window::HandleWindowMessage(window, message, wparam, lparam);
}
