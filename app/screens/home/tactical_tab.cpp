#include "screens/home/tactical_tab.h"

#include "screens/home/home_colors.h"
#include "screens/home/home_fonts.h"
#include "widgets/material_icon.h"
#include "widgets/unread_count_badge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

namespace {
QColor blend(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}
}  // namespace

TacticalTab::TacticalTab(char32_t icon, QWidget* parent)
    : TapTarget(parent),
      icon_(new MaterialIcon(icon, 16, this)),
      label_(new QLabel(this)),
      badge_(new UnreadCountBadge(0, home_colors::countRed(), this)),
      animation_(new QVariantAnimation(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    row->addWidget(icon_);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(home_fonts::mono(12, font(), QFont::DemiBold));
    row->addWidget(label_);
    row->addWidget(badge_);
    badge_->hide();
    animation_->setDuration(kAnimationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        emphasis_ = v.toReal();
        applyForeground();
        update();
    });
}

void TacticalTab::setLabel(const QString& label) {
    label_->setText(label);
}

QString TacticalTab::label() const {
    return label_->text();
}

void TacticalTab::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    animation_->stop();
    animation_->setStartValue(emphasis_);
    animation_->setEndValue(selected ? 1.0 : 0.0);
    animation_->start();
}

void TacticalTab::setTokens(const ThemeTokens& tokens) {
    if (tokens == tokens_) return;
    tokens_ = tokens;
    applyForeground();
    update();
}

void TacticalTab::setBadgeCount(int count) {
    badgeCount_ = count;
    badge_->setCount(count);
    badge_->setVisible(count > 0);
}

QColor TacticalTab::foreground() const {
    return blend(QColor::fromRgba(tokens_.textMuted), QColor::fromRgba(tokens_.accent), emphasis_);
}

void TacticalTab::applyForeground() {
    const QColor fg = foreground();
    icon_->setColor(fg);
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(fg.name(QColor::HexArgb)));
}

void TacticalTab::paintEvent(QPaintEvent*) {
    if (emphasis_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = QColor::fromRgba(tokens_.accent);
    fill.setAlphaF(0.12 * emphasis_);
    QColor border = QColor::fromRgba(tokens_.accent);
    border.setAlphaF(0.6 * emphasis_);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    const qreal r = std::min(tokens_.cornerRadius, 6.0);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}
