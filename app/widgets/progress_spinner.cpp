/*
 * A 40 by 40 widget that draws a 270 degree arc, turned 6 degrees on each 16 ms tick, with its
 * timer running only between show and hide. page() centres one spinner between two stretches.
 */
#include "widgets/progress_spinner.h"

#include <QPainter>
#include <QVBoxLayout>

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("progressSpinner"));
    setFixedSize(sizeHint());
    // A 16 ms tick gives about 60 frames a second. At 6 degrees a tick, one turn takes 60 ticks,
    // just under a second.
    _tick.setInterval(16);
    connect(&_tick, &QTimer::timeout, this, [this] {
        _angle = (_angle + 6) % 360;
        update();
    });
}

QWidget* ProgressSpinner::page(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("spinnerPage"));
    page->setProperty("page", true);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    layout->addWidget(new ProgressSpinner(page), 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 4, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // The 4 px inset matches the pen width, so the round-capped stroke stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    // Qt measures arcs in sixteenths of a degree, with positive angles turning counter-clockwise,
    // so the negated angle moves the start clockwise.
    p.drawArc(box, -_angle * 16, 270 * 16);
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    _tick.start();
    QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    _tick.stop();
    QWidget::hideEvent(event);
}
