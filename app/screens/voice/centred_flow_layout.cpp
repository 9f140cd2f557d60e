/*
 * Wraps items into centred rows. _arrange() does both jobs: with apply false it only measures,
 * which is how heightForWidth answers, and setGeometry calls it with apply true to place the
 * items. sizeHint assumes a single row, and minimumSize is only the largest item minimum, so the
 * parent can narrow the layout down to one item per row.
 */
#include "screens/voice/centred_flow_layout.h"

#include <QWidget>

#include <algorithm>

CentredFlowLayout::CentredFlowLayout(int horizontalGap, int verticalGap, QWidget* parent)
    : QLayout(parent), _hGap(horizontalGap), _vGap(verticalGap) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout items are owned and deleted here; deleting a QWidgetItem leaves its widget alive.
CentredFlowLayout::~CentredFlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void CentredFlowLayout::addItem(QLayoutItem* item) {
    _items.append(item);
}

void CentredFlowLayout::insertWidget(int index, QWidget* widget) {
    addChildWidget(widget);
    if (index < 0 || index > _items.size()) index = int(_items.size());
    _items.insert(index, new QWidgetItem(widget));
    invalidate();
}

QLayoutItem* CentredFlowLayout::takeAt(int index) {
    if (index < 0 || index >= _items.size()) return nullptr;
    return _items.takeAt(index);
}

QSize CentredFlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
    return size;
}

QSize CentredFlowLayout::sizeHint() const {
    // One row of everything; the parent narrows it through heightForWidth.
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        // Gaps fall only between shown items: three 72-pixel items with a 16-pixel gap give 248.
        width += item->sizeHint().width() + (shown++ ? _hGap : 0);
        height = std::max(height, item->sizeHint().height());
    }
    return {width, height};
}

void CentredFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int CentredFlowLayout::_arrange(const QRect& rect, bool apply) const {
    struct Row {
        QList<QLayoutItem*> items;
        int width = 0;
        int height = 0;
    };
    QList<Row> rows(1);
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        Row* row = &rows.last();
        // A row's first item is always kept even when wider than `rect`, so no row after the first
        // is empty and an over-wide item ends up alone in its row.
        if (!row->items.isEmpty() && row->width + _hGap + hint.width() > rect.width()) {
            rows.append(Row{});
            row = &rows.last();
        }
        row->width += (row->items.isEmpty() ? 0 : _hGap) + hint.width();
        row->height = std::max(row->height, hint.height());
        row->items.append(item);
    }
    int y = rect.y();
    int total = 0;
    for (const Row& row : rows) {
        if (row.items.isEmpty()) continue;
        if (total) {
            y += _vGap;
            total += _vGap;
        }
        // Half the leftover width goes before the row; an over-wide row starts at the left edge
        // rather than spilling past it. Width 300 and a 200-pixel row start 50 in.
        int x = rect.x() + std::max(0, (rect.width() - row.width) / 2);
        for (QLayoutItem* item : row.items) {
            const QSize hint = item->sizeHint();
            // Items shorter than their row are centred vertically in it.
            if (apply) item->setGeometry(QRect(QPoint(x, y + (row.height - hint.height()) / 2), hint));
            x += hint.width() + _hGap;
        }
        y += row.height;
        total += row.height;
    }
    return total;
}
