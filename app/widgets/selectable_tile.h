#pragma once
// A tile the user picks from a set (a colour, a theme, a role): the pointing hand, `tapped` on a left click that is
// released inside it, and whether it is the chosen one, which each kind of tile shows its own way.

#include <QWidget>

class SelectableTile : public QWidget {
    Q_OBJECT
public:
    explicit SelectableTile(QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return _selected; }

Q_SIGNALS:
    void tapped();

protected:
    // Shows the choice; repaints unless a tile shows it another way.
    virtual void _showSelected();
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool _selected = false;
};
