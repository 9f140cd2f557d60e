#include "screens/home/section_slot.h"

#include <QPainter>

SectionSlot::SectionSlot(QWidget* parent) : QWidget(parent) {}

void SectionSlot::setFill(const QColor& fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
}

void SectionSlot::place(const QString& key, const std::function<QWidget*(QWidget* parent)>& make) {
    if (key == key_ && !key_.isEmpty()) return;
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
    delete view_.data();
}

void SectionSlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), fill_);
}

void SectionSlot::resizeEvent(QResizeEvent*) {
    if (view_) view_->setGeometry(rect());
}
