/*
 * Shows a tab as an icon, a monospace label and an unread badge in a row, and fades its emphasis
 * between 0 and 1 over kAnimationMs. Each animation step stores the emphasis, recolours the icon
 * and label by blending textMuted toward accent, and repaints. paintEvent draws an accent fill and
 * border whose alpha scales with the emphasis.
 */
#include "screens/home/tactical_tab.h"

#include "screens/home/home_fonts.h"
#include "theme/fixed_palette.h"
#include "widgets/material_icon.h"
#include "widgets/ui_helpers.h"
#include "widgets/unread_count_badge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

namespace {
// Linear per-channel interpolation, alpha included; t 0 gives a, t 1 gives b, and t 0.5 the
// midpoint of each channel.
QColor blend(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}
}  // namespace

TacticalTab::TacticalTab(char32_t icon, QWidget* parent)
    : TapTarget(parent),
      _icon(new MaterialIcon(icon, 16, this)),
      _label(new QLabel(this)),
      _badge(new UnreadCountBadge(0, argb(fixed_palette::unreadBadge), this)),
      _animation(new QVariantAnimation(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    row->addWidget(_icon);
    _label->setTextFormat(Qt::PlainText);
    _label->setFont(home_fonts::mono(12, font(), QFont::DemiBold));
    row->addWidget(_label);
    row->addWidget(_badge);
    _badge->hide();
    _animation->setDuration(kAnimationMs);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _emphasis = v.toReal();
        _applyForeground();
        update();
    });
}

void TacticalTab::setLabel(const QString& label) {
    _label->setText(label);
}

QString TacticalTab::label() const {
    return _label->text();
}

void TacticalTab::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    _animation->stop();
    // Starting from the current emphasis lets a toggle in mid-fade reverse from where it stands
    // instead of jumping.
    _animation->setStartValue(_emphasis);
    _animation->setEndValue(selected ? 1.0 : 0.0);
    _animation->start();
}

void TacticalTab::setTokens(const ThemeTokens& tokens) {
    if (tokens == _tokens) return;
    _tokens = tokens;
    _applyForeground();
    update();
}

void TacticalTab::setBadgeCount(int count) {
    _badgeCount = count;
    _badge->setCount(count);
    _badge->setVisible(count > 0);
}

QColor TacticalTab::foreground() const {
    return blend(QColor::fromRgba(_tokens.textMuted), QColor::fromRgba(_tokens.accent), _emphasis);
}

void TacticalTab::_applyForeground() {
    const QColor fg = foreground();
    _icon->setColor(fg);
    // HexArgb carries the blended colour's alpha into the label's style.
    setStyleSheetIfChanged(_label, QStringLiteral("color: %1;").arg(fg.name(QColor::HexArgb)));
}

void TacticalTab::paintEvent(QPaintEvent*) {
    // At emphasis 0 nothing is painted, so an unselected tab shows its parent's background.
    if (_emphasis <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = QColor::fromRgba(_tokens.accent);
    // At full emphasis the fill is the accent at 12% alpha and the border at 60%.
    fill.setAlphaF(0.12 * _emphasis);
    QColor border = QColor::fromRgba(_tokens.accent);
    border.setAlphaF(0.6 * _emphasis);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // The theme's corner radius is capped at 6 pixels for tabs.
    const qreal r = std::min(_tokens.cornerRadius, 6.0);
    // The half-pixel inset puts the 1-pixel pen on whole pixels, inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}
