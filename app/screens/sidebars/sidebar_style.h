#pragma once
// Colour helpers shared by the side columns and the friends screen: theme colours as QColor and as style-sheet text.

#include "theme/theme_tokens.h"

#include <QColor>
#include <QString>

namespace sidebar_style {

inline QColor color(Argb argb) {
    return QColor::fromRgba(argb);
}
inline QColor withAlpha(Argb argb, double alpha) {
    QColor c = QColor::fromRgba(argb);
    c.setAlphaF(float(alpha));
    return c;
}
// "rgba(r,g,b,a)" for style sheets.
inline QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}
inline QString css(Argb argb) {
    return css(QColor::fromRgba(argb));
}

}  // namespace sidebar_style
