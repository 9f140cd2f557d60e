#include "screens/home/presence_dot.h"

#include <QPainter>

PresenceDot::PresenceDot(QWidget* parent) : TapTarget(parent) {
    setFixedSize(kSize, kSize);
}

void PresenceDot::setStatus(PresenceStatus status) {
    if (status == status_) return;
    status_ = status;
    update();
}

void PresenceDot::setRingColor(const QColor& ring) {
    if (ring == ring_) return;
    ring_ = ring;
    update();
}

QColor PresenceDot::colorOf(PresenceStatus status) {
    switch (status) {
        case PresenceStatus::online:
            return QColor::fromRgba(0xFF57F287);
        case PresenceStatus::idle:
            return QColor::fromRgba(0xFFFEE75C);
        case PresenceStatus::dnd:
            return QColor::fromRgba(0xFFED4245);
        case PresenceStatus::offline:
            break;
    }
    return QColor::fromRgba(0xFF80848E);
}

void PresenceDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ring_);
    p.drawEllipse(rect());
    p.setBrush(colorOf(status_));
    p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
}
