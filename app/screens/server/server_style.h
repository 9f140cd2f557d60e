#pragma once
// The fixed colours and the few small builders the server settings page shares across its tabs; everything else
// comes from the theme.

#include "theme/fixed_palette.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QPushButton;

namespace server_style {

inline const QColor kDanger = QColor::fromRgba(fixed_palette::danger);  // the danger zone, kick and revoke

// A small bold caption in the muted colour ("SERVER ICON", "PERMISSIONS").
QLabel* caption(QWidget* parent);
// A thin horizontal or vertical divider in the theme's third background.
QWidget* divider(Qt::Orientation orientation, const QColor& color, QWidget* parent);
// A red outlined button and a red filled one.
void makeDangerOutlined(QPushButton* button);
void makeDangerFilled(QPushButton* button);

}  // namespace server_style
