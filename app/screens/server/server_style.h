#pragma once
// The fixed colours and the few small builders the server settings page shares across its tabs; everything else
// comes from the theme.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QPushButton;

namespace server_style {

// A small bold caption in the muted colour ("SERVER ICON", "PERMISSIONS").
QLabel* caption(QWidget* parent);
// A thin horizontal or vertical divider in the theme's third background.
QWidget* divider(Qt::Orientation orientation, const QColor& color, QWidget* parent);
// An outlined and a filled button in the theme's error red.
void makeDangerOutlined(QPushButton* button);
void makeDangerFilled(QPushButton* button);

}  // namespace server_style
