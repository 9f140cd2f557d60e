/*
 * Draws one call participant: a filled circle with a person icon, a badge at its lower right while
 * muted or deafened, and the name below, cut short to fit. set() stores the state and repaints,
 * and asks for a new layout only when the label changes. sizeHint measures the label in the same
 * 12-pixel font that paintEvent draws it with.
 */
#include "screens/voice/participant_tile.h"

#include "theme/fixed_palette.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"

#include <QPainter>

namespace {
constexpr int kTileLabelGap = 6;
constexpr int kTileLabelPixels = 12;
}  // namespace

ParticipantTile::ParticipantTile(QWidget* parent) : QWidget(parent) {}

void ParticipantTile::set(QString label, bool muted, bool deafened, QColor circleColor, QColor labelColor,
                          QColor badgeColor) {
    // Only the label enters sizeHint, so only a new label needs updateGeometry.
    const bool resized = label != _label;
    _label = std::move(label);
    _muted = muted;
    _deafened = deafened;
    _circle = circleColor;
    _labelColor = labelColor;
    _badgeColor = badgeColor;
    setAccessibleName(_label);
    if (resized) updateGeometry();
    update();
}

QFont ParticipantTile::_labelFont() const {
    QFont f = font();
    f.setPixelSize(kTileLabelPixels);
    return f;
}

QSize ParticipantTile::sizeHint() const {
    const QFontMetrics metrics(_labelFont());
    // E.g. width is the larger of 64 + 11/2 = 69 and the label's advance; height is the circle,
    // the gap and one text line.
    return {std::max(2 * kRadius + kBadgeRadius / 2, metrics.horizontalAdvance(_label)),
            2 * kRadius + kTileLabelGap + metrics.height()};
}

void ParticipantTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, kRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(_circle);
    p.drawEllipse(centre, kRadius, kRadius);
    const int iconPixels = kRadius;
    p.drawPixmap(QPointF(centre.x() - iconPixels / 2.0, centre.y() - iconPixels / 2.0),
                 MaterialIcon::pixmap(icons::person, ThemeProvider::textOn(_circle), iconPixels, devicePixelRatioF()));

    if (_muted || _deafened) {
        // On the circle's edge at its lower right.
        const QPointF badge = centre + QPointF(kRadius * 0.72, kRadius * 0.72);
        p.setBrush(_badgeColor);
        p.drawEllipse(badge, kBadgeRadius, kBadgeRadius);
        const int badgeIcon = 14;
        p.drawPixmap(QPointF(badge.x() - badgeIcon / 2.0, badge.y() - badgeIcon / 2.0),
                     MaterialIcon::pixmap(_deafened ? icons::headsetOff : icons::micOff, argb(fixed_palette::white),
                                          badgeIcon, devicePixelRatioF()));
    }

    p.setFont(_labelFont());
    p.setPen(_labelColor);
    const QRect text(0, 2 * kRadius + kTileLabelGap, width(), height() - 2 * kRadius - kTileLabelGap);
    // The label is elided to the widget's width, so a long name ends in "…" instead of running
    // past the edges.
    p.drawText(text, Qt::AlignHCenter | Qt::AlignTop,
               QFontMetrics(p.font()).elidedText(_label, Qt::ElideRight, width()));
}
