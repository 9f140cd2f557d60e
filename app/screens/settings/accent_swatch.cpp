/*
 * Paints one accent colour as an antialiased circle and emits `tapped` on a left-button release
 * inside it. `setRinged` repaints only when the ring state actually changes.
 */
#include "screens/settings/accent_swatch.h"

#include <QMouseEvent>
#include <QPainter>

AccentSwatch::AccentSwatch(Argb colour, QWidget* parent) : QWidget(parent), _colour(colour) {
    // The object name is the colour in upper-case hex, for example 0xFF112233 gives
    // "swatch-FF112233".
    setObjectName(QStringLiteral("swatch-") + QString::number(_colour, 16).toUpper());
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
}

void AccentSwatch::setRinged(bool ringed) {
    if (_ringed == ringed) return;
    _ringed = ringed;
    update();
}

void AccentSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromRgba(_colour));
    if (_ringed)
        p.setPen(QPen(Qt::black, 2));
    else
        p.setPen(Qt::NoPen);
    // Inset by one pixel on every side so that the 2-pixel ring pen stays inside the 28-by-28
    // widget.
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void AccentSwatch::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the widget, after the pointer has been dragged off, emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped();
}
