/*
 * Turns a box layout between a row and a column at a width threshold, swapping which dimension of
 * the list and the divider is fixed.
 */
#include "widgets/stacking_split.h"

#include <QBoxLayout>
#include <QWidget>

#include <algorithm>

StackingSplit::StackingSplit(int stackBelow, int listWidth, int stackedListHeight)
    : _stackBelow(stackBelow), _listWidth(listWidth), _stackedListHeight(stackedListHeight) {}

void StackingSplit::setParts(QBoxLayout* row, QWidget* list, QWidget* divider) {
    _row = row;
    _list = list;
    _divider = divider;
    // Side by side until the first `arrange` says otherwise.
    _list->setFixedWidth(_listWidth);
    _divider->setFixedWidth(1);
}

bool StackingSplit::arrange(int width) {
    const bool stacked = width < _stackBelow;
    // Only crossing the threshold does any work. With stackBelow 600, a width of 600 stays side by
    // side and 599 stacks.
    if (stacked == _stacked) return false;
    _stacked = stacked;
    _row->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (stacked) {
        // setFixedWidth set both the minimum and the maximum width, so both are cleared before the
        // height cap is applied.
        _list->setMinimumWidth(0);
        _list->setMaximumWidth(QWIDGETSIZE_MAX);
        _list->setMaximumHeight(_stackedListHeight);
        _divider->setMinimumWidth(0);
        _divider->setMaximumWidth(QWIDGETSIZE_MAX);
        _divider->setFixedHeight(1);
    } else {
        // The height cap from the stacked arrangement is lifted before the fixed width returns.
        _list->setMaximumHeight(QWIDGETSIZE_MAX);
        _list->setFixedWidth(_listWidth);
        _divider->setMinimumHeight(0);
        _divider->setMaximumHeight(QWIDGETSIZE_MAX);
        _divider->setFixedWidth(1);
    }
    return true;
}

QSize StackingSplit::minimumSize(QSize laidOut, int stackedDetailWidth) const {
    if (_stacked) return laidOut;
    // Needs the list to have a layout. Example: laid out 900 wide, a list minimum of 200 and a
    // stacked detail width of 320 report a width of 320.
    const int stacked = std::max(_list->layout()->minimumSize().width(), stackedDetailWidth);
    return {std::min(laidOut.width(), stacked), laidOut.height()};
}
