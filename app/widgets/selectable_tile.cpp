/*
 * Keeps the selected flag and emits tapped on a left-button release inside the tile; subclasses
 * override _showSelected to display the flag.
 */
#include "widgets/selectable_tile.h"

#include <QMouseEvent>

SelectableTile::SelectableTile(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

void SelectableTile::setSelected(bool selected) {
    _selected = selected;
    _showSelected();
}

void SelectableTile::_showSelected() {
    update();
}

void SelectableTile::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the tile cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped();
}
