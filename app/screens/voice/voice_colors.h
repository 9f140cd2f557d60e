#pragma once
// The fixed colours of the call screens: the theme has no slot for "hang up" or "answer".

#include "theme/fixed_palette.h"

#include <QColor>

namespace voice_colors {

// Hang-up, the error line and the muted badge.
inline QColor red() {
    return QColor::fromRgba(fixed_palette::danger);
}
// Answer: the 700 shade of the green accent palette.
inline QColor answerGreen() {
    return QColor::fromRgba(fixed_palette::answer);
}

}  // namespace voice_colors
