#pragma once
// The shared objects every screen, page and dialog works with. The root of the window owns them for the life of the
// process and hands this one struct down through constructors; tests build it from their own instances.

#include "screens/routes.h"

class AppState;
class LocaleProvider;
class ThemeProvider;

struct AppContext {
    AppState& state;
    ThemeProvider& theme;
    LocaleProvider& locale;
    // Where a screen opens the pages, sections and dialogs of other screens.
    Routes routes = Routes::screens();
};
