/*
 * Holds the helpers that the profile screens share, plus a button spinner. onStack walks up from a
 * widget to the first ancestor whose parent is a Navigator, and checks that this ancestor is still
 * in the navigator's layout. iconButton builds a button with a pointer cursor and a Material icon.
 * ButtonSpinner swaps a button's icon for a turning arc while busy: setBusy starts a 16 ms timer
 * that moves the arc and redraws it, and setBusy(false) puts back the idle icon, which setIdleIcon
 * may replace at any time.
 */
#include "screens/profile/profile_common.h"

#include "widgets/material_icon.h"
#include "widgets/navigator.h"

#include <QLayout>
#include <QPainter>
#include <QPushButton>

namespace profile_common {

bool onStack(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        auto* nav = qobject_cast<Navigator*>(w->parentWidget());
        if (!nav) continue;
        // The navigator's stack is its layout; a popped page has left it.
        return nav->layout() && nav->layout()->indexOf(const_cast<QWidget*>(w)) >= 0;
    }
    // Reached only when no ancestor sits directly under a Navigator; a null widget gives false.
    return widget != nullptr;
}

QPushButton* iconButton(char32_t codePoint, const QColor& iconColor, bool outlined, int iconSize, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setIcon(MaterialIcon::icon(codePoint, iconColor, iconSize));
    button->setIconSize({iconSize, iconSize});
    button->setCursor(Qt::PointingHandCursor);
    if (outlined) button->setProperty("outlined", true);
    return button;
}

}  // namespace profile_common

ButtonSpinner::ButtonSpinner(QPushButton* button, int pixelSize)
    : QObject(button), _button(button), _size(pixelSize), _idle(button->icon()) {
    _tick.setInterval(16);
    connect(&_tick, &QTimer::timeout, this, [this] {
        // Eight degrees every 16 ms tick makes a full turn in 45 ticks, about 0.72 s.
        _angle = (_angle + 8) % 360;
        _draw();
    });
}

void ButtonSpinner::setIdleIcon(const QIcon& icon) {
    _idle = icon;
    if (!_busy) _button->setIcon(_idle);
}

void ButtonSpinner::setBusy(bool busy) {
    // A repeated call does nothing, so a busy spinner is not reset to angle 0 and its timer is not
    // restarted.
    if (busy == _busy) return;
    _busy = busy;
    _button->setProperty("busy", busy);
    if (busy) {
        _angle = 0;
        _draw();
        _tick.start();
    } else {
        _tick.stop();
        _button->setIcon(_idle);
    }
}

void ButtonSpinner::_draw() {
    const qreal dpr = _button->devicePixelRatioF();
    QPixmap pm(QSize(_size, _size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is an eighth of the size, but never under 1.5 px: size 16 gives 2 px, size 8
    // gives 1.5 px.
    const qreal pen = std::max(1.5, _size / 8.0);
    p.setPen(QPen(_button->palette().color(QPalette::Highlight), pen, Qt::SolidLine, Qt::RoundCap));
    // The box is inset by the pen width so that the round caps of the stroke stay inside the
    // pixmap.
    const QRectF box = QRectF(0, 0, _size, _size).adjusted(pen, pen, -pen, -pen);
    // Qt arc angles are in sixteenths of a degree; the start angle is negated, so the 270-degree
    // arc moves the other way as _angle grows.
    p.drawArc(box, -_angle * 16, 270 * 16);
    p.end();
    QIcon icon;
    // The same picture for the disabled state, which the busy button is in.
    icon.addPixmap(pm, QIcon::Normal);
    icon.addPixmap(pm, QIcon::Disabled);
    _button->setIcon(icon);
}
