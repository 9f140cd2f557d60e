/*
 * Maps a real range onto integer positions 0–1000 and reports user moves as real values. showValue
 * suppresses that report.
 */
#include "screens/settings/theme_slider.h"

#include <cmath>

ThemeSlider::ThemeSlider(double minimum, double maximum, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), _min(minimum), _max(maximum) {
    setRange(0, kSteps);
    setSingleStep(10);
    setPageStep(100);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (!_showing) Q_EMIT moved(realValue());
    });
}

void ThemeSlider::showValue(double value) {
    _showing = true;
    // E.g. for a range of 0–24 and a value of 6: 6 / 24 × 1000 = 250.
    setValue(int(std::lround((value - _min) / (_max - _min) * kSteps)));
    _showing = false;
}

double ThemeSlider::realValue() const {
    return _min + (_max - _min) * value() / kSteps;
}
