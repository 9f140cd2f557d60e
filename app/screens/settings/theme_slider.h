#pragma once
// A continuous slider over a real range (the theme's corner radius, density and wallpaper opacity). Fine enough that
// it reads as continuous; only the user's movements are reported.

#include <QSlider>

class ThemeSlider : public QSlider {
    Q_OBJECT
public:
    ThemeSlider(double minimum, double maximum, QWidget* parent = nullptr);

    // Shows `value` without reporting it; a value outside the range sits at the nearer end.
    void showValue(double value);
    double realValue() const;

Q_SIGNALS:
    void moved(double value);

private:
    static constexpr int kSteps = 1000;
    double _min, _max;
    bool _showing = false;
};
