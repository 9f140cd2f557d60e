#pragma once
// One colour as a circle, named "swatch-" and its hexadecimal ARGB value; the chosen one carries a 2-pixel black
// ring.

#include "theme/theme_tokens.h"
#include "widgets/selectable_tile.h"

class AccentSwatch : public SelectableTile {
    Q_OBJECT
public:
    explicit AccentSwatch(Argb colour, int diameter = 28, QWidget* parent = nullptr);

    Argb colour() const { return _colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Argb _colour;
};
