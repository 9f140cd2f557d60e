#include "screens/settings/settings_entry.h"

#include "screens/settings/settings_style.h"
#include "widgets/material_icon.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

SettingsEntry::SettingsEntry(QWidget* leading, bool forwardArrow, QWidget* parent)
    : QWidget(parent), leading_(leading) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(56);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 8, 16, 8);
    row_->setSpacing(16);
    if (leading_) {
        leading_->setParent(this);
        row_->addWidget(leading_, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    QFont f = title_->font();
    f.setPixelSize(16);
    title_->setFont(f);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setProperty("muted", true);
    subtitle_->setWordWrap(true);
    QFont s = subtitle_->font();
    s.setPixelSize(13);
    subtitle_->setFont(s);
    subtitle_->hide();
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row_->addLayout(texts, 1);
    if (forwardArrow) {
        arrow_ = new MaterialIcon(icons::chevronRight, 24, this);
        row_->addWidget(arrow_, 0, Qt::AlignVCenter);
    }
}

void SettingsEntry::setTitle(const QString& title) {
    title_->setText(title);
}

void SettingsEntry::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void SettingsEntry::setTint(std::optional<QColor> tint) {
    title_->setStyleSheet(tint ? QStringLiteral("color: %1;").arg(tint->name()) : QString());
    if (auto* icon = qobject_cast<MaterialIcon*>(leading_)) icon->setColor(tint);
}

void SettingsEntry::setTrailing(QWidget* trailing) {
    trailing->setParent(this);
    row_->insertWidget(arrow_ ? row_->count() - 1 : row_->count(), trailing, 0, Qt::AlignVCenter);
}

void SettingsEntry::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT activated();
}

void SettingsEntry::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsEntry::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void SettingsEntry::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void SettingsEntry::paintEvent(QPaintEvent*) {
    if (!hovered_ && !hasFocus()) return;
    QPainter p(this);
    QColor wash = palette().color(QPalette::WindowText);
    wash.setAlphaF(hovered_ ? 0.06 : 0.04);
    p.fillRect(rect(), wash);
}
