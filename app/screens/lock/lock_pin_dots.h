#pragma once
// The row of six PIN dots: the first `filled` are filled and ringed in the accent colour, the rest are empty with a
// muted ring. The row can be shifted sideways (the shake after a wrong entry); each change of the shift is animated.

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

class LockPinDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDots = 6;
    static constexpr int kDiameter = 14;
    static constexpr int kShiftMs = 80;

    explicit LockPinDots(QWidget* parent = nullptr);

    void setFilled(int count);
    int filled() const { return _filled; }
    void setColors(const QColor& accent, const QColor& muted);
    // Moves the row to `offset` logical pixels right of its place, over kShiftMs.
    void shiftTo(qreal offset);
    // Where the row is heading (the end of the running animation, if any).
    qreal targetShift() const { return _target; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _filled = 0;
    QColor _accent, _muted;
    qreal _shift = 0;
    qreal _target = 0;
    QVariantAnimation _animation;
};
