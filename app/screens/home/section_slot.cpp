/*
 * Holds at most one child view that fills the slot, tracked by a QPointer so that a view deleted
 * elsewhere reads as null. place keeps the view for an equal non-empty key, and otherwise clears
 * it and builds anew.
 */
#include "screens/home/section_slot.h"

#include <QPainter>

SectionSlot::SectionSlot(QWidget* parent) : QWidget(parent) {}

void SectionSlot::setFill(const QColor& fill) {
    if (fill == _fill) return;
    _fill = fill;
    update();
}

void SectionSlot::place(const QString& key, const Make& make, const Update& update) {
    // An empty key never matches, so placing under "" always rebuilds the view.
    if (key == _key && !_key.isEmpty()) {
        if (update && _view) update(_view);
        return;
    }
    clear();
    _key = key;
    _view = make(this);
    if (_view) {
        _view->setGeometry(rect());
        _view->show();
    }
}

void SectionSlot::clear() {
    _key.clear();
    if (QWidget* old = _view.data()) {
        _view = nullptr;
        old->hide();
        old->deleteLater();
    }
}

void SectionSlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), _fill);
}

void SectionSlot::resizeEvent(QResizeEvent*) {
    if (_view) _view->setGeometry(rect());
}
