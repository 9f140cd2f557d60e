#include "screens/settings/theme_slider.h"

#include <cmath>

ThemeSlider::ThemeSlider(double minimum, double maximum, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), min_(minimum), max_(maximum) {
    setRange(0, kSteps);
    setSingleStep(10);
    setPageStep(100);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (!showing_) Q_EMIT moved(realValue());
    });
}

void ThemeSlider::showValue(double value) {
    showing_ = true;
    setValue(int(std::lround((value - min_) / (max_ - min_) * kSteps)));
    showing_ = false;
}

double ThemeSlider::realValue() const {
    return min_ + (max_ - min_) * value() / kSteps;
}
