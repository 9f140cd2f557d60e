/*
 * Accepts each press so the matching release comes here, then emits clicked for a left release
 * inside the widget.
 */
#include "screens/home/tap_target.h"

#include <QMouseEvent>

TapTarget::TapTarget(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

void TapTarget::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void TapTarget::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}
