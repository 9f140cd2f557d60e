/*
 * Draws six dots centred in the widget and offset sideways by _shift, which a QVariantAnimation
 * moves toward _target over kShiftMs; each animation step stores the value and repaints.
 */
#include "screens/lock/lock_pin_dots.h"

#include <QPainter>

namespace {
constexpr int kGap = 16;
constexpr qreal kDotRing = 1.5;
constexpr int kMaxShift = 8;
}  // namespace

LockPinDots::LockPinDots(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lockDots"));
    // The row keeps its height in the smallest window; the space around it gives way instead.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _animation.setDuration(kShiftMs);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _shift = v.toReal();
        update();
    });
}

QSize LockPinDots::sizeHint() const {
    // 6 × 14 + 5 × 16 + 2 × 8 = 180 wide and 18 high: the row plus room for the largest shift on
    // either side.
    return {kDots * kDiameter + (kDots - 1) * kGap + 2 * kMaxShift, kDiameter + 4};
}

void LockPinDots::setFilled(int count) {
    if (count == _filled) return;
    _filled = count;
    update();
}

void LockPinDots::setColors(const QColor& accent, const QColor& muted) {
    _accent = accent;
    _muted = muted;
    update();
}

void LockPinDots::shiftTo(qreal offset) {
    // Compared with the target, not the current shift, so a repeated call mid-animation does not
    // restart it; a new target starts from wherever the row is now.
    if (offset == _target) return;
    _target = offset;
    _animation.stop();
    _animation.setStartValue(_shift);
    _animation.setEndValue(offset);
    _animation.start();
}

void LockPinDots::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal rowWidth = kDots * kDiameter + (kDots - 1) * kGap;
    const qreal left = (width() - rowWidth) / 2 + _shift;
    const qreal top = (height() - kDiameter) / 2.0;
    for (int i = 0; i < kDots; ++i) {
        // A count above six fills every dot; zero or less fills none.
        const bool on = i < _filled;
        // The ring is drawn inside the 14-pixel circle.
        const QRectF circle(left + i * (kDiameter + kGap) + kDotRing / 2, top + kDotRing / 2, kDiameter - kDotRing,
                            kDiameter - kDotRing);
        p.setPen(QPen(on ? _accent : _muted, kDotRing));
        p.setBrush(on ? QBrush(_accent) : QBrush(Qt::NoBrush));
        p.drawEllipse(circle);
    }
}
