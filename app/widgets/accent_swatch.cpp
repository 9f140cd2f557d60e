/*
 * Paints one fixed colour as an antialiased filled circle in a square tile of the given diameter,
 * with a 2-pixel black outline whenever the tile reports itself selected.
 */
#include "widgets/accent_swatch.h"

#include <QPainter>

AccentSwatch::AccentSwatch(Argb colour, int diameter, QWidget* parent) : SelectableTile(parent), _colour(colour) {
    setObjectName(QStringLiteral("swatch-") + QString::number(_colour, 16).toUpper());
    setFixedSize(diameter, diameter);
}

void AccentSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromRgba(_colour));
    if (isSelected())
        p.setPen(QPen(Qt::black, 2));
    else
        p.setPen(Qt::NoPen);
    // The 2-pixel pen straddles the ellipse edge, so the 1-pixel inset keeps the outer half of the
    // ring inside the widget instead of clipped.
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}
