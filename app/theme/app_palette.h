#pragma once
// The application's palette, made from the theme tokens: what every widget and dialog that no style sheet rule
// reaches draws with (the file dialog, check boxes, radio buttons, sliders, combo boxes, tab bars, scroll bars,
// message boxes). Set on the application, so windows of their own get it too.

#include "theme/material_theme.h"
#include "theme/theme_tokens.h"

#include <QPalette>

namespace app_palette {

QPalette fromTheme(const ThemeTokens& tokens, const ColorScheme& scheme, const DerivedColours& colours);

}  // namespace app_palette
