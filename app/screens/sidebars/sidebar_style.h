#pragma once
// A theme colour at an alpha, for the side columns' hover and drop tints.

#include "theme/theme_tokens.h"

#include <QColor>

namespace sidebar_style {

inline QColor withAlpha(Argb argb, double alpha) {
    QColor c = QColor::fromRgba(argb);
    c.setAlphaF(float(alpha));
    return c;
}

}  // namespace sidebar_style
