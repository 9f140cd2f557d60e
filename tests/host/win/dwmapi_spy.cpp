// Test-only dwmapi.dll: records each DwmSetWindowAttribute call (attribute and 4-byte value) to
// QALMORA_ENGINE_LOG, forwards it to the system's dwmapi.dll and records what that returned. It
// replaces the system library when it lies beside the program and WINEDLLOVERRIDES says dwmapi=n,b.
#include <windows.h>

#include <cstdio>

namespace {
HMODULE g_self = nullptr;

void Log(const char* line) {
    wchar_t path[1024];
    DWORD n = GetEnvironmentVariableW(L"QALMORA_ENGINE_LOG", path, 1024);
    if (n == 0 || n >= 1024) return;
    HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(f, line, (DWORD)strlen(line), &written, nullptr);
    CloseHandle(f);
}
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_self = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID data, DWORD size) {
    using Fn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    wchar_t system_dll[MAX_PATH];
    GetSystemDirectoryW(system_dll, MAX_PATH);
    lstrcatW(system_dll, L"\\dwmapi.dll");
    HMODULE real = LoadLibraryW(system_dll);
    HRESULT hr = E_NOTIMPL;
    int forwarded = 0;
    if (real && real != g_self) {
        if (auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(real, "DwmSetWindowAttribute")))) {
            hr = fn(hwnd, attribute, data, size);
            forwarded = 1;
        }
    }
    char line[256];
    snprintf(line, sizeof line,
             "dwm_set_attribute attr=%lu size=%lu value=%ld hwnd_is_window=%d forwarded=%d real_hr=0x%08lx\n",
             attribute, size, size == 4 && data ? (long)*static_cast<const DWORD*>(data) : -1L, IsWindow(hwnd) ? 1 : 0,
             forwarded, (unsigned long)hr);
    Log(line);
    return forwarded ? hr : S_OK;
}
