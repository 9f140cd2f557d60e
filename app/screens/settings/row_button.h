#pragma once
// A check box or radio entry that fills its row and answers a tap anywhere on it, not only on its mark and label.

#include <QPoint>

template <class Button>
class RowButton : public Button {
public:
    using Button::Button;

protected:
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};
