/*
 * Draws a round call button: a 72-pixel circle centred across the top, a white icon in its middle
 * and the label below it. sizeHint, hitButton and paintEvent all take their geometry from
 * _circle() and _labelFont(), so the circle stays at the top whatever the width.
 */
#include "screens/voice/call_button.h"

#include "theme/fixed_palette.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace {
// 32 + 2 × 20 gives 72 pixels across.
constexpr int kDiameter = CallButton::kIconPixels + 2 * CallButton::kInset;
constexpr int kButtonLabelGap = 8;
constexpr int kButtonLabelPixels = 13;
}  // namespace

CallButton::CallButton(char32_t icon, QColor color, QString label, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _color(color) {
    setCursor(Qt::PointingHandCursor);
    setText(std::move(label));
    setAccessibleName(text());
}

void CallButton::setLabel(const QString& label) {
    if (label == text()) return;
    setText(label);
    setAccessibleName(label);
    updateGeometry();
}

void CallButton::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    update();
}

QFont CallButton::_labelFont() const {
    QFont f = font();
    f.setPixelSize(kButtonLabelPixels);
    return f;
}

QSize CallButton::sizeHint() const {
    const QFontMetrics metrics(_labelFont());
    // As wide as the wider of circle and label, and as tall as circle, gap and one text line; a
    // 100-pixel label gives 100 × (72 + 8 + line height).
    return {std::max(kDiameter, metrics.horizontalAdvance(text())), kDiameter + kButtonLabelGap + metrics.height()};
}

QRectF CallButton::_circle() const {
    // Centred across the widget's width and flush with its top, so a widget wider than the circle
    // leaves room at both sides.
    return QRectF((width() - kDiameter) / 2.0, 0, kDiameter, kDiameter);
}

bool CallButton::hitButton(const QPoint& pos) const {
    QPainterPath path;
    path.addEllipse(_circle());
    return path.contains(pos);
}

void CallButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF c = _circle();
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? _color.darker(115) : _color);
    p.drawEllipse(c);
    p.drawPixmap(QPointF(c.center().x() - kIconPixels / 2.0, c.center().y() - kIconPixels / 2.0),
                 MaterialIcon::pixmap(_icon, argb(fixed_palette::white), kIconPixels, devicePixelRatioF()));
    p.setFont(_labelFont());
    // White under the circle on a dark page; on a light page white would vanish, so the page's own text colour.
    const QColor pageText = palette().color(QPalette::WindowText);
    // A light text colour (luminance 0.5 or more) means a dark page, so the label is white there;
    // in both cases it is drawn at 70 % opacity.
    QColor label = ThemeProvider::relativeLuminance(pageText.rgba()) >= 0.5 ? argb(fixed_palette::white) : pageText;
    label.setAlphaF(0.7f);
    p.setPen(label);
    p.drawText(QRectF(0, kDiameter + kButtonLabelGap, width(), height() - kDiameter - kButtonLabelGap),
               Qt::AlignHCenter | Qt::AlignTop, text());
}
