#include <windows.h>

#include <objbase.h>

#include "engine_window.h"
#include "utils.h"

int APIENTRY wWinMain(_In_ HINSTANCE, _In_opt_ HINSTANCE, _In_ wchar_t*, _In_ int) {
    // Output goes to the console of whoever started us; a debugger without one gets a fresh console.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) OpenDebugConsole();

    // Plugins may use COM; its result does not matter for the window.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project(L"data");
    project.entrypointArguments = Utf8CommandLineArguments();

    EngineWindow window(project);
    if (!window.OpenTopLevel(L"QALMORA", Win32Window::Point{10, 10}, Win32Window::Size{1280, 720})) return EXIT_FAILURE;
    window.SetExitOnClose(true);

    ::MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    ::CoUninitialize();
    return EXIT_SUCCESS;
}
