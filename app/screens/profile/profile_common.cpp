#include "screens/profile/profile_common.h"

#include "widgets/material_icon.h"
#include "widgets/navigator.h"

#include <QLabel>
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

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace profile_common

ButtonSpinner::ButtonSpinner(QPushButton* button, int pixelSize)
    : QObject(button), button_(button), size_(pixelSize), idle_(button->icon()) {
    tick_.setInterval(16);
    connect(&tick_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 8) % 360;
        draw();
    });
}

void ButtonSpinner::setIdleIcon(const QIcon& icon) {
    idle_ = icon;
    if (!busy_) button_->setIcon(idle_);
}

void ButtonSpinner::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    button_->setProperty("busy", busy);
    if (busy) {
        angle_ = 0;
        draw();
        tick_.start();
    } else {
        tick_.stop();
        button_->setIcon(idle_);
    }
}

void ButtonSpinner::draw() {
    const qreal dpr = button_->devicePixelRatioF();
    QPixmap pm(QSize(size_, size_) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.5, size_ / 8.0);
    p.setPen(QPen(button_->palette().color(QPalette::Highlight), pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(0, 0, size_, size_).adjusted(pen, pen, -pen, -pen);
    p.drawArc(box, -angle_ * 16, 270 * 16);
    p.end();
    QIcon icon;
    // The same picture for the disabled state, which the busy button is in.
    icon.addPixmap(pm, QIcon::Normal);
    icon.addPixmap(pm, QIcon::Disabled);
    button_->setIcon(icon);
}
