#include "screens/home/presence_dot.h"

#include "widgets/user_avatar.h"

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
    return presenceColor(status);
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
