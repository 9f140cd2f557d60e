#include "screens/settings/accent_swatch.h"

#include <QMouseEvent>
#include <QPainter>

AccentSwatch::AccentSwatch(Argb colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    setObjectName(QStringLiteral("swatch-") + QString::number(colour_, 16).toUpper());
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
}

void AccentSwatch::setRinged(bool ringed) {
    if (ringed_ == ringed) return;
    ringed_ = ringed;
    update();
}

void AccentSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromRgba(colour_));
    if (ringed_)
        p.setPen(QPen(Qt::black, 2));
    else
        p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void AccentSwatch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped();
}
