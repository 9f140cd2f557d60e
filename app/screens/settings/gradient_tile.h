#pragma once
// One gradient theme as a tile: a 64-pixel rounded square with the theme's rail gradient and its name beneath.
// Marked (accent border and check) when the edited theme carries its name; locked (lock symbol, half opacity) when
// the user may not choose it.

#include "theme/theme_tokens.h"

#include <QWidget>

class GradientTile : public QWidget {
    Q_OBJECT
public:
    explicit GradientTile(ThemeTokens preset, QWidget* parent = nullptr);

    const ThemeTokens& preset() const { return _preset; }
    void setSelected(bool selected);
    void setLocked(bool locked);
    bool isSelected() const { return _selected; }
    bool isLocked() const { return _locked; }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ThemeTokens _preset;
    bool _selected = false;
    bool _locked = false;
};
