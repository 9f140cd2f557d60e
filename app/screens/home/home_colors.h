#pragma once
// The red of the shell's unread count badges.

#include "theme/fixed_palette.h"

#include <QColor>

namespace home_colors {
inline QColor countRed() {
    return QColor::fromRgba(fixed_palette::unreadBadge);
}
}  // namespace home_colors
