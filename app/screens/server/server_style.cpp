/*
 * Small builders shared by the server settings tabs. The caption is a plain label set bold at 12
 * pixels and marked "muted". The divider is a one-pixel widget filled through its palette. The two
 * danger helpers only set the "outlined" and "danger" properties on the button, so its look comes
 * from whichever style matches those properties.
 */
#include "screens/server/server_style.h"

#include <QPalette>
#include <QPushButton>
#include "widgets/form_dialog.h"

namespace server_style {

QLabel* caption(QWidget* parent) {
    QLabel* label = form_dialog::plainLabel({}, parent);
    label->setProperty("muted", true);
    QFont f = label->font();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    label->setFont(f);
    return label;
}

QWidget* divider(Qt::Orientation orientation, const QColor& color, QWidget* parent) {
    auto* line = new QWidget(parent);
    // Only the thin side is fixed; the other side stretches with the layout.
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    // Without background auto-fill, Qt does not paint the palette's Window colour, and the line
    // would not show.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, color);
    line->setPalette(p);
    return line;
}

void makeDangerOutlined(QPushButton* button) {
    button->setProperty("outlined", true);
    button->setProperty("danger", QStringLiteral("outlined"));
}

void makeDangerFilled(QPushButton* button) {
    button->setProperty("danger", QStringLiteral("filled"));
}

}  // namespace server_style
