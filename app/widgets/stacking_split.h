#pragma once
// A list beside its detail that stands over it in a narrow window. Side by side, the list has a fixed width and a
// vertical divider parts it from the detail; below the width where it stacks, the list has the whole width and at
// most a given height, and the divider lies across. The owner calls `arrange` from its resize and reports
// `minimumSize` as its minimum size hint, so a window may shrink to the stacked arrangement in one step.

#include <QSize>

class QBoxLayout;
class QWidget;

class StackingSplit {
public:
    StackingSplit(int stackBelow, int listWidth, int stackedListHeight);

    // The row that holds the list, the divider and the detail, in that order; they start side by side.
    void setParts(QBoxLayout* row, QWidget* list, QWidget* divider);
    // Arranges the parts for an owner `width` wide; true when the arrangement changed.
    bool arrange(int width);
    bool stacked() const { return _stacked; }
    // The owner's laid-out minimum, narrowed to what the stacked arrangement needs while it is side by side:
    // the wider of the list's minimum and `stackedDetailWidth`.
    QSize minimumSize(QSize laidOut, int stackedDetailWidth) const;

private:
    const int _stackBelow;
    const int _listWidth;
    const int _stackedListHeight;
    QBoxLayout* _row = nullptr;
    QWidget* _list = nullptr;
    QWidget* _divider = nullptr;
    bool _stacked = false;
};
