#pragma once
// One gradient theme as a tile: a 64-pixel rounded square with the theme's rail gradient and its name beneath.
// Marked (accent border and check) when the edited theme carries its name; locked (lock symbol, half opacity) when
// the user may not choose it.

#include "theme/theme_tokens.h"

#include "widgets/selectable_tile.h"

class GradientTile : public SelectableTile {
    Q_OBJECT
public:
    explicit GradientTile(ThemeTokens preset, QWidget* parent = nullptr);

    const ThemeTokens& preset() const { return _preset; }
    void setLocked(bool locked);
    bool isLocked() const { return _locked; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeTokens _preset;
    bool _locked = false;
};
