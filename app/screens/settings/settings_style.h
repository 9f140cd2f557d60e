#pragma once
// The few fixed colours of the settings pages (everything else comes from the theme).

#include <QColor>

namespace settings_style {

inline const QColor kDanger{0xF4, 0x43, 0x36};   // sign-out, "Disable", error lines
inline const QColor kSuccess{0x4C, 0xAF, 0x50};  // two-factor switched on
inline const QColor kGold{0xFF, 0xD7, 0x00};     // the star of the premium strip

}  // namespace settings_style
