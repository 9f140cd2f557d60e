#pragma once
// The few fixed colours of the settings pages (everything else comes from the theme).

#include "theme/fixed_palette.h"

#include <QColor>

namespace settings_style {

inline const QColor kDanger = QColor::fromRgba(fixed_palette::danger);    // sign-out, "Disable"
inline const QColor kSuccess = QColor::fromRgba(fixed_palette::success);  // two-factor switched on
inline const QColor kGold = QColor::fromRgba(fixed_palette::gold);        // the star of the premium strip

}  // namespace settings_style
