/*
 * Draws a check box whose label is elided on the right to the width the style gives its contents
 * area. Its minimum size lets a layout narrow it down to the indicator plus an ellipsis.
 */
#include "widgets/elided_check_box.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

int elidedLabelWidth(const QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    // The contents sub-element is the label area the style leaves beside the indicator; its width
    // is the room the text is elided into.
    return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
}

}  // namespace

QString ElidedCheckBox::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, elidedLabelWidth(this));
}

QSize ElidedCheckBox::minimumSizeHint() const {
    const QSize whole = QCheckBox::minimumSizeHint();
    const int label = fontMetrics().horizontalAdvance(text());
    const int ellipsis = fontMetrics().horizontalAdvance(QStringLiteral("\u2026"));
    // Swaps the full label width for the ellipsis width: a 120-pixel minimum with a 90-pixel label
    // and a 10-pixel ellipsis gives 40.
    return {whole.width() - label + ellipsis, whole.height()};
}

void ElidedCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    p.drawControl(QStyle::CE_CheckBox, option);
}
