#pragma once
// One accent colour as a 28-pixel circle; the swatch of the edited theme's accent carries a 2-pixel black ring.

#include "theme/theme_tokens.h"

#include <QWidget>

class AccentSwatch : public QWidget {
    Q_OBJECT
public:
    explicit AccentSwatch(Argb colour, QWidget* parent = nullptr);

    Argb colour() const { return _colour; }
    void setRinged(bool ringed);
    bool isRinged() const { return _ringed; }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Argb _colour;
    bool _ringed = false;
};
