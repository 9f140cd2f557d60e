#pragma once
// Whether an icon shows a given glyph of the icon font: the glyph drawn straight from the font, and the icon's
// pixels, compared by their coverage. The font must hold the glyph (a missing one draws nothing, or a box).

#include "theme/font_library.h"

#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QPainter>

namespace glyph_match {

// The glyph's coverage at `size` pixels, from the icon font itself.
inline QImage fromFont(char32_t codePoint, int size) {
    font_library::ensureFamily(font_library::iconFamily());
    QFont font(font_library::iconFamily());
    font.setPixelSize(size);
    font.setStyleStrategy(QFont::NoFontMerging);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    return image;
}

inline bool inFont(char32_t codePoint) {
    font_library::ensureFamily(font_library::iconFamily());
    QFont font(font_library::iconFamily());
    font.setStyleStrategy(QFont::NoFontMerging);
    return QFontMetrics(font).inFontUcs4(uint(codePoint));
}

// The share of pixels whose coverage differs by more than a quarter between the icon and the glyph (0: the same).
inline double difference(const QIcon& icon, char32_t codePoint, int size) {
    const QImage drawn = icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage glyph = fromFont(codePoint, size).convertToFormat(QImage::Format_ARGB32);
    int differing = 0, inked = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int a = qAlpha(drawn.pixel(x, y)), b = qAlpha(glyph.pixel(x, y));
            if (a > 64 || b > 64) ++inked;
            if (qAbs(a - b) > 64) ++differing;
        }
    return inked ? double(differing) / inked : 1.0;
}

}  // namespace glyph_match
