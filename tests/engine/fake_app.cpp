// A small application library for the engine checks: it records how it was entered and builds a
// root window, or fails the way FAKE_APP_FAIL says ("entry": non-zero result, "root": no window).
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
std::vector<std::string> entered;
int entries = 0;
QWidget* root = nullptr;

bool failing(const char* how) {
    const char* value = std::getenv("FAKE_APP_FAIL");
    return value && std::strcmp(value, how) == 0;
}
}  // namespace

extern "C" Q_DECL_EXPORT int qalmora_main(int argc, char** argv) {
    ++entries;
    entered.assign(argv, argv + argc);
    if (failing("entry")) return 1;
    root = failing("root") ? nullptr : new QWidget;
    return 0;
}

extern "C" Q_DECL_EXPORT QWidget* qalmora_root_window() {
    return root;
}

extern "C" Q_DECL_EXPORT int fake_app_entries() {
    return entries;
}

extern "C" Q_DECL_EXPORT const std::vector<std::string>* fake_app_arguments() {
    return &entered;
}
