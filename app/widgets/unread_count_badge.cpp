/*
 * Draws the main window's count badge, either as a widget or through the static paint that list
 * delegates call with the same count and colour. label, font and sizeFor are shared by both paths,
 * so a delegate's badge matches the widget's size and text. setCount asks for a new layout only
 * when the label's length changes.
 */
#include "widgets/unread_count_badge.h"

#include "theme/fixed_palette.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr double kBadgeHeight = 18;
constexpr double kBadgePadding = 5;
constexpr double kBorder = 1.5;
}  // namespace

UnreadCountBadge::UnreadCountBadge(int count, QColor color, QWidget* parent)
    : QWidget(parent), _count(count), _color(color) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void UnreadCountBadge::setCount(int count) {
    if (count == _count) return;
    // Only a change in label length can change the width. For example, 9 to 10 goes from one to
    // two characters, while 10 to 42, or 120 to 150 (both "99+"), needs just a repaint.
    const bool wider = label(count).size() != label(_count).size();
    _count = count;
    if (wider) updateGeometry();
    update();
}

void UnreadCountBadge::setColor(QColor color) {
    _color = color;
    update();
}

QString UnreadCountBadge::label(int count) {
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

QFont UnreadCountBadge::font(const QFont& base) {
    QFont f = base;
    f.setPixelSize(10);
    f.setBold(true);
    return f;
}

QSize UnreadCountBadge::sizeFor(int count, const QFont& base) {
    const double text = QFontMetricsF(font(base)).horizontalAdvance(label(count));
    // A label 5.6 px wide gives 15.6, which is raised to 18, so short counts form a circle. A 14.2
    // px label gives 24.2, rounded up to 25.
    return {int(std::ceil(std::max(kBadgeHeight, text + 2 * kBadgePadding))), int(kBadgeHeight)};
}

void UnreadCountBadge::paint(QPainter& painter, const QRectF& bounds, int count, const QColor& color,
                             const QFont& base) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the outline, so insetting by half its width keeps the whole border
    // inside bounds.
    const QRectF pill = bounds.adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2);
    painter.setPen(QPen(argb(fixed_palette::white), kBorder));
    painter.setBrush(color);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setFont(font(base));
    painter.setPen(argb(fixed_palette::white));
    painter.drawText(bounds, Qt::AlignCenter, label(count));
    painter.restore();
}

void UnreadCountBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), _count, _color, QWidget::font());
}
