#pragma once
// The fixed colours of the call screens: the theme has no slot for "hang up" or "answer".

#include <QColor>

namespace voice_colors {

// Hang-up, the error line and the muted badge.
inline QColor red() {
    return QColor(0xFFF44336u);
}
// Answer: the 700 shade of the green accent palette.
inline QColor answerGreen() {
    return QColor(0xFF00C853u);
}

}  // namespace voice_colors
