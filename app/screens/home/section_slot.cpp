#include "screens/home/section_slot.h"

#include <QPainter>

SectionSlot::SectionSlot(QWidget* parent) : QWidget(parent) {}

void SectionSlot::setFill(const QColor& fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
}

void SectionSlot::place(const QString& key, const Make& make, const Update& update) {
    if (key == key_ && !key_.isEmpty()) {
        if (update && view_) update(view_);
        return;
    }
    clear();
    key_ = key;
    view_ = make(this);
    if (view_) {
        view_->setGeometry(rect());
        view_->show();
    }
}

void SectionSlot::clear() {
    key_.clear();
    if (QWidget* old = view_.data()) {
        view_ = nullptr;
        old->hide();
        old->deleteLater();
    }
}

void SectionSlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), fill_);
}

void SectionSlot::resizeEvent(QResizeEvent*) {
    if (view_) view_->setGeometry(rect());
}
