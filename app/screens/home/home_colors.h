#pragma once
// The red of the shell's unread count badges.

#include <QColor>

namespace home_colors {
inline QColor countRed() {
    return QColor::fromRgba(0xFFF23F43);
}
}  // namespace home_colors
