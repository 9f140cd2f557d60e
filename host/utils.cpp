/*
 * Prepares the Windows process: a console for output when started under a debugger, and the
 * command line as UTF-8 strings for the engine's entry point.
 */
#include "utils.h"

#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "engine_api.h"

namespace {
// The longest command line Windows accepts, so no single argument can be longer.
constexpr size_t kMaxArgumentUnits = 32767;
}  // namespace

void OpenDebugConsole() {
    // Fails when the process already has a console, which is then kept as it is.
    if (!::AllocConsole()) return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    QalmoraEngineResyncOutputStreams();
}

std::vector<std::string> Utf8CommandLineArguments() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr) return {};
    std::vector<std::string> arguments;
    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; i++) arguments.push_back(WideToUtf8(argv[i]));
    ::LocalFree(argv);
    return arguments;
}

std::string WideToUtf8(const wchar_t* utf16) {
    if (utf16 == nullptr) return std::string();
    const int units = static_cast<int>(wcsnlen(utf16, kMaxArgumentUnits));
    // The first pass, with no buffer, only measures: three units of L"été" need five bytes. Units
    // excludes the terminator, so no NUL is appended.
    const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, units, nullptr, 0, nullptr, nullptr);
    if (length == 0) return std::string();
    std::string utf8(static_cast<size_t>(length), '\0');
    const int converted =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, units, utf8.data(), length, nullptr, nullptr);
    if (converted == 0) return std::string();
    return utf8;
}
