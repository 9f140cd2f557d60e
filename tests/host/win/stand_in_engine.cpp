// Recording stand-in for the UI engine library, for the checks under wine. To the host it looks
// like an engine (a child view, frames, the next-frame callback); every call is written with its
// arguments to the file named by QALMORA_ENGINE_LOG, and the window is described from the
// engine's side after the first frame (the "report" action).
//
// Test knobs (environment variables):
//   QALMORA_ENGINE_LOG            log file (appended, one event a line)
//   QALMORA_ENGINE_FAIL           engine | controller | view
//   QALMORA_ENGINE_DPI            DPI to report instead of the system's
//   QALMORA_ENGINE_FRAME_DELAY_MS delay before the first frame is "drawn"
//   QALMORA_ENGINE_HANDLE         message number the engine claims as handled
//   QALMORA_ENGINE_SCRIPT         actions run after the first frame, ';'-separated:
//                               report | resize:W:H | dpichanged:DPI:X:Y:W:H |
//                               fontchange | light:N | light:del | unfocus |
//                               activate | close | closeafter:MS
#include "engine_api.h"

#include <objbase.h>
#include <shellscalingapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct QalmoraEngine {
    std::vector<std::string> args;
    QalmoraNextFrameCallback callback = nullptr;
    void* callback_data = nullptr;
    int frames = 0;
};
struct QalmoraView {
    HWND hwnd = nullptr;
};
struct QalmoraViewController {
    QalmoraEngine* engine = nullptr;
    QalmoraView view;
};
struct QalmoraPluginRegistrar {
    std::string name;
};

namespace {

HINSTANCE g_module = nullptr;
constexpr UINT kFrameMessage = WM_APP + 1;
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT_PTR kCloseTimer = 2;
const wchar_t kViewClass[] = L"STAND_IN_ENGINE_VIEW";
const wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

std::wstring Env(const wchar_t* name) {
    wchar_t buffer[8192];
    DWORD n = GetEnvironmentVariableW(name, buffer, 8192);
    if (n == 0 || n >= 8192) return L"";
    return std::wstring(buffer, n);
}

int EnvInt(const wchar_t* name, int fallback) {
    std::wstring v = Env(name);
    return v.empty() ? fallback : static_cast<int>(wcstol(v.c_str(), nullptr, 0));
}

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), s.data(), n, nullptr, nullptr);
    return s;
}

std::string Hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

void Log(const char* format, ...) {
    std::wstring path = Env(L"QALMORA_ENGINE_LOG");
    if (path.empty()) return;
    char line[4096];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(line, sizeof(line) - 2, format, ap);
    va_end(ap);
    if (n < 0) return;
    if (n > (int)sizeof(line) - 40) n = sizeof(line) - 40;
    FILETIME created, unused, now;
    GetProcessTimes(GetCurrentProcess(), &created, &unused, &unused, &unused);
    GetSystemTimeAsFileTime(&now);
    ULONGLONG ms = ((((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime) -
                    (((ULONGLONG)created.dwHighDateTime << 32) | created.dwLowDateTime)) /
                   10000;
    n += snprintf(line + n, 38, " t_ms=%llu", ms);
    line[n++] = '\n';
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(f, line, n, &written, nullptr);
    CloseHandle(f);
}

std::string VersionString(const std::wstring& file, const wchar_t* name) {
    DWORD ignored;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return "-";
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return "-";
    struct Translation {
        WORD language, codepage;
    } * t;
    UINT len;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", (void**)&t, &len) || len < 4) return "-";
    wchar_t key[128];
    swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", t->language, t->codepage, name);
    wchar_t* value;
    if (!VerQueryValueW(data.data(), key, (void**)&value, &len)) return "-";
    return Hex(Utf8(value));
}

HWND TopOf(QalmoraViewController* c) {
    return c && c->view.hwnd ? GetAncestor(c->view.hwnd, GA_ROOT) : nullptr;
}

void Report(QalmoraViewController* c) {
    HWND top = TopOf(c);
    RECT w{}, cl{}, ch{};
    GetWindowRect(top, &w);
    GetClientRect(top, &cl);
    GetWindowRect(c->view.hwnd, &ch);
    MapWindowPoints(HWND_DESKTOP, top, (POINT*)&ch, 2);
    wchar_t cls[128] = L"", title[128] = L"";
    GetClassNameW(top, cls, 128);
    GetWindowTextW(top, title, 128);
    LONG style = GetWindowLongW(top, GWL_STYLE);
    Log("report window=%ld,%ld,%ld,%ld client=%ld,%ld child=%ld,%ld,%ld,%ld visible=%d zoomed=%d iconic=%d "
        "focus_is_view=%d parent_is_top=%d class=%s title=%s overlapped=%d class_icon=%d",
        w.left, w.top, w.right - w.left, w.bottom - w.top, cl.right, cl.bottom, ch.left, ch.top, ch.right - ch.left,
        ch.bottom - ch.top, IsWindowVisible(top) ? 1 : 0, IsZoomed(top) ? 1 : 0, IsIconic(top) ? 1 : 0,
        GetFocus() == c->view.hwnd ? 1 : 0, GetParent(c->view.hwnd) == top ? 1 : 0, Utf8(cls).c_str(),
        Utf8(title).c_str(), (style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW ? 1 : 0,
        GetClassLongPtrW(top, GCLP_HICON) != 0 ? 1 : 0);
}

void RunScript(QalmoraViewController* c) {
    std::wstring script = Env(L"QALMORA_ENGINE_SCRIPT");
    HWND top = TopOf(c);
    size_t pos = 0;
    while (pos < script.size()) {
        size_t end = script.find(L';', pos);
        if (end == std::wstring::npos) end = script.size();
        std::wstring action = script.substr(pos, end - pos);
        pos = end + 1;
        std::vector<int> n;
        std::wstring verb = action.substr(0, action.find(L':'));
        for (size_t p = action.find(L':'); p != std::wstring::npos; p = action.find(L':', p + 1))
            n.push_back((int)wcstol(action.c_str() + p + 1, nullptr, 10));
        Log("script action=%s", Utf8(action).c_str());
        if (verb == L"report") {
            Report(c);
        } else if (verb == L"resize" && n.size() == 2) {
            SetWindowPos(top, nullptr, 0, 0, n[0], n[1], SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (verb == L"dpichanged" && n.size() == 5) {
            RECT r{n[1], n[2], n[1] + n[3], n[2] + n[4]};
            SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(n[0], n[0]), reinterpret_cast<LPARAM>(&r));
        } else if (verb == L"fontchange") {
            SendMessageW(top, WM_FONTCHANGE, 0, 0);
        } else if (verb == L"light") {
            if (action == L"light:del") {
                RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme");
            } else {
                DWORD v = n.empty() ? 0 : n[0];
                RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", REG_DWORD, &v, sizeof(v));
            }
            SendMessageW(top, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        } else if (verb == L"unfocus") {
            SetFocus(nullptr);
        } else if (verb == L"activate") {
            SendMessageW(top, WM_ACTIVATE, WA_ACTIVE, 0);
        } else if (verb == L"close") {
            PostMessageW(top, WM_CLOSE, 0, 0);
        } else if (verb == L"closeafter" && n.size() == 1) {
            SetTimer(c->view.hwnd, kCloseTimer, n[0], nullptr);
        }
    }
}

void DrawFrame(QalmoraViewController* c) {
    QalmoraEngine* e = c->engine;
    e->frames++;
    HWND top = TopOf(c);
    Log("frame n=%d top_visible=%d", e->frames, IsWindowVisible(top) ? 1 : 0);
    InvalidateRect(c->view.hwnd, nullptr, FALSE);
    if (e->callback) {
        QalmoraNextFrameCallback cb = e->callback;
        e->callback = nullptr;
        Log("next_frame_callback_run before_visible=%d", IsWindowVisible(top) ? 1 : 0);
        cb(e->callback_data);
        Log("next_frame_callback_done after_visible=%d zoomed=%d", IsWindowVisible(top) ? 1 : 0, IsZoomed(top) ? 1 : 0);
    }
    if (e->frames == 1) RunScript(c);
}

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* c = reinterpret_cast<QalmoraViewController*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case kFrameMessage:
            if (c) DrawFrame(c);
            return 0;
        case WM_TIMER:
            if (wparam == kCloseTimer) {
                KillTimer(hwnd, kCloseTimer);
                PostMessageW(GetAncestor(hwnd, GA_ROOT), WM_CLOSE, 0, 0);
                return 0;
            }
            if (wparam == kFrameTimer) {
                KillTimer(hwnd, kFrameTimer);
                if (c) DrawFrame(c);
                return 0;
            }
            break;
        case WM_SIZE:
            Log("view_size width=%d height=%d", LOWORD(lparam), HIWORD(lparam));
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            HBRUSH brush = CreateSolidBrush(RGB(40, 90, 200));
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(dc, &r, brush);
            DeleteObject(brush);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(255, 255, 255));
            wchar_t text[64];
            swprintf(text, 64, L"stand-in engine frame %d", c ? c->engine->frames : 0);
            TextOutW(dc, 20, 20, text, (int)wcslen(text));
            EndPaint(hwnd, &ps);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool Failing(const wchar_t* what) {
    return Env(L"QALMORA_ENGINE_FAIL") == what;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        Log("engine_dll_loaded pid=%lu", GetCurrentProcessId());
    }
    return TRUE;
}

QalmoraEngineRef QalmoraEngineCreate(const QalmoraEngineProject* p) {
    Log("engine_create assets=%s icu=%s app=%s entry=%s argc=%d options=%d,%d,%d",
        Hex(Utf8(p->assets_path ? p->assets_path : L"")).c_str(),
        Hex(Utf8(p->icu_data_path ? p->icu_data_path : L"")).c_str(),
        Hex(Utf8(p->app_library_path ? p->app_library_path : L"")).c_str(),
        Hex(p->entrypoint ? p->entrypoint : "").c_str(), p->entrypoint_argc, p->option_1, p->option_2, p->option_3);
    auto* e = new QalmoraEngine;
    for (int i = 0; i < p->entrypoint_argc; i++) {
        e->args.emplace_back(p->entrypoint_argv[i]);
        Log("arg i=%d len=%zu hex=%s", i, e->args.back().size(), Hex(e->args.back()).c_str());
    }
    DWORD procs[16];
    APTTYPE apt = APTTYPE_CURRENT;
    APTTYPEQUALIFIER q;
    HRESULT apt_hr = CoGetApartmentType(&apt, &q);
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    Log("process console_window=%d console_processes=%lu debugger=%d apt_hr=0x%08lx apartment=%d "
        "dpi_awareness=%d enable_nc_dpi_scaling_export=%d host_exports_core=%d",
        GetConsoleWindow() != nullptr ? 1 : 0, GetConsoleProcessList(procs, 16), IsDebuggerPresent() ? 1 : 0,
        (unsigned long)apt_hr, (int)apt, (int)GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "EnableNonClientDpiScaling") ? 1 : 0,
        GetProcAddress(GetModuleHandleW(nullptr), "FirebaseCorePluginRegisterWithRegistrar") ? 1 : 0);
    Log("version company=%s product=%s description=%s internal=%s original=%s file_version=%s",
        VersionString(exe, L"CompanyName").c_str(), VersionString(exe, L"ProductName").c_str(),
        VersionString(exe, L"FileDescription").c_str(), VersionString(exe, L"InternalName").c_str(),
        VersionString(exe, L"OriginalFilename").c_str(), VersionString(exe, L"FileVersion").c_str());
    fprintf(stdout, "stand-in engine: stdout marker\n");
    fflush(stdout);
    fprintf(stderr, "stand-in engine: stderr marker\n");
    fflush(stderr);
    if (Failing(L"engine")) {
        Log("engine_create_failed");
        delete e;
        return nullptr;
    }
    return e;
}

static bool EngineDestroy(QalmoraEngine* e) {
    if (!e) return false;
    Log("engine_destroy frames=%d", e->frames);
    delete e;
    return true;
}

QalmoraViewControllerRef QalmoraViewControllerCreate(int width, int height, QalmoraEngineRef engine) {
    Log("view_controller_create width=%d height=%d engine=%d", width, height, engine ? 1 : 0);
    if (!engine) return nullptr;
    if (Failing(L"controller")) {
        EngineDestroy(engine);
        return nullptr;
    }
    auto* c = new QalmoraViewController;
    c->engine = engine;
    if (Failing(L"view")) return c;
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ViewProc;
        wc.hInstance = g_module;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kViewClass;
        registered = RegisterClassW(&wc) != 0;
    }
    c->view.hwnd = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                                   nullptr, g_module, nullptr);
    Log("view_created ok=%d", c->view.hwnd ? 1 : 0);
    SetWindowLongPtrW(c->view.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c));
    return c;
}

void QalmoraViewControllerDestroy(QalmoraViewControllerRef c) {
    if (!c) return;
    Log("view_controller_destroy");
    if (c->view.hwnd && IsWindow(c->view.hwnd)) DestroyWindow(c->view.hwnd);
    EngineDestroy(c->engine);
    delete c;
}

QalmoraEngineRef QalmoraViewControllerGetEngine(QalmoraViewControllerRef c) {
    return c ? c->engine : nullptr;
}

QalmoraViewRef QalmoraViewControllerGetView(QalmoraViewControllerRef c) {
    Log("get_view");
    return c && c->view.hwnd ? &c->view : nullptr;
}

HWND QalmoraViewGetNativeWindow(QalmoraViewRef v) {
    return v ? v->hwnd : nullptr;
}

bool QalmoraViewControllerHandleTopLevelWindowProc(QalmoraViewControllerRef c, HWND hwnd, UINT message, WPARAM wparam,
                                                   LPARAM lparam, LRESULT* result) {
    if (!c) return false;
    switch (message) {
        case WM_SIZE:
        case WM_ACTIVATE:
        case WM_DPICHANGED:
        case WM_FONTCHANGE:
        case WM_CLOSE:
        case WM_DESTROY:
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            Log("forward msg=0x%04x wparam=0x%llx lparam=0x%llx to_top=%d", message, (unsigned long long)wparam,
                (unsigned long long)lparam, hwnd == TopOf(c) ? 1 : 0);
            break;
    }
    int handled = EnvInt(L"QALMORA_ENGINE_HANDLE", -1);
    if ((int)message == handled) {
        *result = 0;
        Log("forward_handled msg=0x%04x", message);
        return true;
    }
    return false;
}

void QalmoraViewControllerForceRedraw(QalmoraViewControllerRef c) {
    int delay = EnvInt(L"QALMORA_ENGINE_FRAME_DELAY_MS", 0);
    Log("force_redraw delay_ms=%d", delay);
    if (!c || !c->view.hwnd) return;
    if (delay > 0)
        SetTimer(c->view.hwnd, kFrameTimer, delay, nullptr);
    else
        PostMessageW(c->view.hwnd, kFrameMessage, 0, 0);
}

void QalmoraEngineReloadSystemFonts(QalmoraEngineRef) {
    Log("reload_fonts");
}

void QalmoraEngineSetNextFrameCallback(QalmoraEngineRef e, QalmoraNextFrameCallback callback, void* user_data) {
    Log("set_next_frame_callback");
    e->callback = callback;
    e->callback_data = user_data;
}

QalmoraPluginRegistrarRef QalmoraEngineGetPluginRegistrar(QalmoraEngineRef, const char* name) {
    Log("get_registrar name=%s", name);
    return new QalmoraPluginRegistrar{name};  // leaked on purpose: lives as long as the engine
}

void QalmoraPluginRegistrarAddChannel(QalmoraPluginRegistrarRef r, const char* channel) {
    Log("plugin_channel registrar=%s channel=%s", r ? r->name.c_str() : "-", channel);
}

unsigned int QalmoraGetDpiForMonitor(HMONITOR monitor) {
    UINT x = 0, y = 0;
    HRESULT hr = GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y);
    UINT reported = SUCCEEDED(hr) ? x : 96;
    int forced = EnvInt(L"QALMORA_ENGINE_DPI", 0);
    if (forced > 0) reported = forced;
    Log("get_dpi monitor=%d hr=0x%08lx monitor_dpi=%u system_dpi=%u reported=%u", monitor ? 1 : 0, (unsigned long)hr, x,
        GetDpiForSystem(), reported);
    return reported;
}

void QalmoraEngineResyncOutputStreams(void) {
    Log("resync_output console_window=%d", GetConsoleWindow() != nullptr ? 1 : 0);
}

}  // extern "C"
