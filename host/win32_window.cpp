/*
 * Creates the top-level Win32 window for a subclass, which fills it in AfterOpen and empties it in
 * BeforeClose. Origin and size are scaled by the monitor's DPI, and the object travels through
 * window creation so StaticWindowProc can route its messages to HandleWindowMessage. The one
 * attached child is kept filling the client area, and the window class is unregistered when a
 * teardown finds no Win32Window objects left.
 */
#include "win32_window.h"

#include <dwmapi.h>

#include "engine_api.h"
#include "resource.h"

// Older SDK headers lack the name; the attribute number is what the window manager reads.
#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

namespace {

constexpr const wchar_t kWindowClassName[] = L"HOST_RUNNER_WIN32_WINDOW";
constexpr const wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

// Counts constructed Win32Window objects; TearDown unregisters the class only when it is zero.
int g_live_windows = 0;

// Truncated toward zero, as the window manager's own logical-to-physical conversion does.
int Scale(int logical, double scale) {
    // For example, 1280 logical pixels at scale 1.5 give 1920, and 10 at scale 1.25 give 12 rather
    // than 12.5.
    return static_cast<int>(logical * scale);
}

// Lets the title bar and borders scale with the monitor's DPI on systems that have the call.
void EnableNonClientScaling(HWND window) {
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32) return;
    using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable != nullptr) enable(window);
    FreeLibrary(user32);
}

}  // namespace

// Whether HOST_RUNNER_WIN32_WINDOW is registered; lives for the whole process.
class WindowClassHolder {
public:
    static WindowClassHolder& Get() {
        static WindowClassHolder* instance = new WindowClassHolder();
        return *instance;
    }

    const wchar_t* Name() {
        if (!_registered) {
            WNDCLASSW windowClass{};
            windowClass.style = CS_HREDRAW | CS_VREDRAW;
            windowClass.lpfnWndProc = Win32Window::StaticWindowProc;
            windowClass.cbClsExtra = 0;
            windowClass.cbWndExtra = 0;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
            windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            windowClass.hbrBackground = nullptr;
            windowClass.lpszMenuName = nullptr;
            windowClass.lpszClassName = kWindowClassName;
            RegisterClassW(&windowClass);
            _registered = true;
        }
        return kWindowClassName;
    }

    void Unregister() {
        UnregisterClassW(kWindowClassName, nullptr);
        _registered = false;
    }

private:
    bool _registered = false;
};

Win32Window::Win32Window() {
    ++g_live_windows;
}

Win32Window::~Win32Window() {
    --g_live_windows;
    TearDown();
}

bool Win32Window::OpenTopLevel(const std::wstring& title, const Point& origin, const Size& size) {
    TearDown();
    const wchar_t* className = WindowClassHolder::Get().Name();

    const POINT target = {static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // DPI over 96 is the scale: 144 DPI gives 1.5.
    const double scale = QalmoraGetDpiForMonitor(monitor) / 96.0;

    // Passing this as the creation parameter lets StaticWindowProc attach the object during
    // WM_NCCREATE, so window_handle_ is already set when CreateWindowExW returns and AfterOpen
    // runs.
    HWND window = CreateWindowExW(0, className, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale),
                                  Scale(origin.y, scale), Scale(size.width, scale), Scale(size.height, scale), nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window) return false;
    ApplyTitleBarTheme(window);
    // A false result from the subclass becomes the result of the open.
    return AfterOpen();
}

void Win32Window::TearDown() {
    // The subclass releases its content first, while the window still exists.
    BeforeClose();
    if (window_handle_) {
        // DestroyWindow sends WM_DESTROY, whose handler nulls window_handle_ and calls TearDown
        // again; that nested call finds no handle, so the recursion stops there.
        DestroyWindow(window_handle_);
        window_handle_ = nullptr;
    }
    if (g_live_windows == 0) WindowClassHolder::Get().Unregister();
}

LRESULT CALLBACK Win32Window::StaticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE carries the object given to CreateWindowExW; storing it in GWLP_USERDATA lets
    // later messages find it.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        EnableNonClientScaling(window);
        static_cast<Win32Window*>(create->lpCreateParams)->window_handle_ = window;
    } else if (auto* that = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return that->HandleWindowMessage(window, message, wparam, lparam);
    }
    // Reached by WM_NCCREATE, which still needs the default handling, and by messages sent before
    // it, which find no object.
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DESTROY:
            // Cleared first, because the window is already being destroyed and TearDown must not
            // destroy it again.
            window_handle_ = nullptr;
            TearDown();
            if (exit_on_close_) PostQuitMessage(0);
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            // lparam holds the rectangle the system suggests for the new DPI; adopting it rescales
            // the window to match.
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE: {
            const RECT bounds = ClientBounds();
            if (child_content_ != nullptr)
                MoveWindow(child_content_, bounds.left, bounds.top, bounds.right - bounds.left,
                           bounds.bottom - bounds.top, TRUE);
            return 0;
        }
        case WM_ACTIVATE:
            if (child_content_ != nullptr) SetFocus(child_content_);
            return 0;
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            ApplyTitleBarTheme(window);
            return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::AttachContent(HWND content) {
    child_content_ = content;
    // SetParent needs window_handle_ to exist, so this is for AfterOpen or later.
    SetParent(content, window_handle_);
    const RECT bounds = ClientBounds();
    MoveWindow(content, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
    SetFocus(child_content_);
}

RECT Win32Window::ClientBounds() {
    RECT bounds{};
    // With no window, GetClientRect fails and the zeroed rectangle is returned; otherwise left and
    // top are always 0.
    GetClientRect(window_handle_, &bounds);
    return bounds;
}

bool Win32Window::Reveal() {
    // ShowWindow returns whether the window was visible before, so the first reveal of a hidden
    // window returns false.
    return ShowWindow(window_handle_, SW_SHOWNORMAL);
}

void ApplyTitleBarTheme(HWND window) {
    DWORD lightMode = 0;
    DWORD size = sizeof(lightMode);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr,
                                        &lightMode, &size);
    if (status != ERROR_SUCCESS) return;
    // A stored 0 means apps use dark mode; RRF_RT_REG_DWORD rejects any other value type.
    const BOOL dark = lightMode == 0;
    DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
}
