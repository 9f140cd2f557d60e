/*
 * An icon then a plain-text title in one fixed-height row; setEdge draws the bottom line through a
 * style sheet.
 */
#include "widgets/header_bar.h"

#include "widgets/material_icon.h"
#include "widgets/ui_helpers.h"

#include <QHBoxLayout>
#include <QLabel>

HeaderBar::HeaderBar(const QString& name, const QString& titleName, char32_t icon, QWidget* parent)
    : QWidget(parent), _row(new QHBoxLayout(this)), _icon(new MaterialIcon(icon, 20, this)), _title(new QLabel(this)) {
    setObjectName(name);
    // Needed so a plain QWidget paints its style-sheet background and border.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kHeight);
    _row->setSpacing(8);
    _title->setObjectName(titleName);
    _title->setTextFormat(Qt::PlainText);
    _row->addWidget(_icon);
    _row->addWidget(_title);
}

void HeaderBar::setEdge(const QColor& color) {
    // The selector uses the object name, so the rule reaches only the bar and not its children.
    setStyleSheetIfChanged(this, QStringLiteral("QWidget#%1 { background: transparent; border-bottom: 1px solid %2; }")
                                     .arg(objectName(), hexArgb(color)));
}
