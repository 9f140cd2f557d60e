/*
 * Paints the presence as two concentric ellipses: the ring colour fills the whole widget, then the
 * status colour fills it inset by 2 pixels. Each setter repaints only when its value actually
 * changes.
 */
#include "screens/home/presence_dot.h"

#include "widgets/user_avatar.h"

#include <QPainter>

PresenceDot::PresenceDot(QWidget* parent) : TapTarget(parent) {
    setFixedSize(kSize, kSize);
}

void PresenceDot::setStatus(PresenceStatus status) {
    if (status == _status) return;
    _status = status;
    update();
}

void PresenceDot::setRingColor(const QColor& ring) {
    if (ring == _ring) return;
    _ring = ring;
    update();
}

QColor PresenceDot::colorOf(PresenceStatus status) {
    return presenceColor(status);
}

void PresenceDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_ring);
    p.drawEllipse(rect());
    p.setBrush(colorOf(_status));
    // With kSize 12, this inner circle is 8 pixels across.
    p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
}
