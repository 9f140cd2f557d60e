// Process preparation and command-line conversion of the Windows program.
#pragma once
#include <string>
#include <vector>

// For a program started from a debugger: opens a console and points the standard streams at it.
void OpenDebugConsole();

// The process's arguments without the program name, as UTF-8.
std::vector<std::string> Utf8CommandLineArguments();

// One argument as UTF-8: at most 32,767 UTF-16 units; a missing or invalid argument gives "".
std::string WideToUtf8(const wchar_t* utf16);
