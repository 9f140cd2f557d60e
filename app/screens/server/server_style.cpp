#include "screens/server/server_style.h"

#include <QPalette>
#include <QPushButton>
#include "theme/theme_provider.h"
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
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, color);
    line->setPalette(p);
    return line;
}

void makeDangerOutlined(QPushButton* button) {
    button->setProperty("outlined", true);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; background: transparent; }")
                              .arg(kDanger.name()));
}

void makeDangerFilled(QPushButton* button) {
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                              .arg(kDanger.name(), ThemeProvider::textOn(kDanger).name()));
}

}  // namespace server_style
