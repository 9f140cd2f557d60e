/*
 * Places items left to right at their size hints and wraps to a new row when one would pass the
 * right edge. _arrange does both the measuring for heightForWidth and the placing for setGeometry,
 * so the two agree.
 */
#include "widgets/flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), _gap(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // The layout owns its items until takeAt hands one back.
    for (QLayoutItem* item : _items) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    _items.push_back(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? _items[std::size_t(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = _items[std::size_t(index)];
    _items.erase(_items.begin() + index);
    return item;
}

int FlowLayout::heightForWidth(int width) const {
    return _arrange({0, 0, width, 0}, false);
}

// The minimum is the largest item's minimum, since each item may sit on a row alone.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One row of everything is what it would like.
    int width = 0, height = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        width += (width ? _gap : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int FlowLayout::_arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x(), y = area.y(), rowHeight = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // The first item of a row never wraps, even when it is wider than the area. With width
        // 100, gap 8 and items 40 wide, two go at x 0 and 48; the third would end at 136, so it
        // starts the next row.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + _gap;
            rowHeight = 0;
        }
        if (apply) item->setGeometry({QPoint(x, y), hint});
        x += hint.width() + _gap;
        rowHeight = std::max(rowHeight, hint.height());
    }
    const QMargins m = contentsMargins();
    return y + rowHeight - rect.y() + m.bottom();
}
