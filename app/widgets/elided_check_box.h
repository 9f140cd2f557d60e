#pragma once
// A check box whose label gives up its end with an ellipsis when its row is too narrow, instead of being cut off at
// the edge; text() keeps the whole label.

#include <QCheckBox>

class ElidedCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

    // The label as drawn at the current width.
    QString shownText() const;
    // The box and an ellipsis: the row may shrink that far.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
