#include "widgets/material_icon.h"

#include <QAbstractButton>

#include "theme/font_library.h"

#include <QPainter>

#include <map>
#include <tuple>

namespace {

QFont iconFont(int pixelSize) {
    // Asking the font database costs a fontconfig query: once the family is there, it stays.
    static bool present = false;
    if (!present) present = font_library::ensureFamily(font_library::iconFamily());
    QFont font;
    if (present) font.setFamilies({font_library::iconFamily()});
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);  // a missing glyph must not be drawn from some other font
    return font;
}

void drawGlyph(QPainter& p, const QRect& box, char32_t codePoint, const QColor& color, int pixelSize) {
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(iconFont(pixelSize));
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
}

}  // namespace

MaterialIcon::MaterialIcon(char32_t codePoint, int pixelSize, QWidget* parent)
    : QWidget(parent), _codePoint(codePoint), _pixelSize(pixelSize) {
    setFixedSize(pixelSize, pixelSize);
}

void MaterialIcon::setCodePoint(char32_t codePoint) {
    // Screens set their icons again at every refresh: the same glyph is not painted again.
    if (codePoint == _codePoint) return;
    _codePoint = codePoint;
    update();
}

void MaterialIcon::setColor(std::optional<QColor> color) {
    if (color == _color) return;
    _color = color;
    update();
}

void MaterialIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawGlyph(p, rect(), _codePoint, _color.value_or(palette().color(QPalette::WindowText)), _pixelSize);
}

QPixmap MaterialIcon::pixmap(char32_t codePoint, const QColor& color, int pixelSize, qreal devicePixelRatio) {
    // The same few glyphs are asked for again at every restyle, and drawing one asks the font database (fontconfig)
    // each time: each glyph, colour, size and ratio is drawn once.
    static std::map<std::tuple<char32_t, QRgb, int, int>, QPixmap> drawn;
    const auto key = std::make_tuple(codePoint, color.rgba(), pixelSize, qRound(devicePixelRatio * 100));
    if (const auto it = drawn.find(key); it != drawn.end()) return it->second;
    if (drawn.size() >= 1024) drawn.clear();
    QPixmap pm(QSize(pixelSize, pixelSize) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        drawGlyph(p, QRect(0, 0, pixelSize, pixelSize), codePoint, color, pixelSize);
    }
    drawn.emplace(key, pm);
    return pm;
}

bool MaterialIcon::setOn(QAbstractButton* button, char32_t codePoint, const QColor& color, int pixelSize) {
    static const char* const kShown = "materialIconShown";
    const QString shown = QStringLiteral("%1 %2 %3").arg(quint32(codePoint)).arg(color.rgba()).arg(pixelSize);
    if (button->property(kShown).toString() == shown) return false;
    button->setProperty(kShown, shown);
    button->setIcon(icon(codePoint, color, pixelSize));
    return true;
}

QIcon MaterialIcon::icon(char32_t codePoint, const QColor& color, int pixelSize) {
    QIcon icon;
    icon.addPixmap(pixmap(codePoint, color, pixelSize, 1.0));
    icon.addPixmap(pixmap(codePoint, color, pixelSize, 2.0));
    return icon;
}
