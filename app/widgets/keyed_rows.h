#pragma once
// Rows of a list kept in step with the data they show, keyed by id. One sync pass asks for each wanted row in the
// data's order: a row whose key was there before keeps its widget, a new key gets a widget from `make`, and the rows
// no key asked for are hidden and deleted once control is back in the event loop (a press that led to the sync may
// still be inside one of them). `placeInOrder` then puts the rows into their layout in that order. Rows of several
// kinds (headers and lines, say) can share one list and one pass: each asking names the kind it wants.

#include <QHash>
#include <QLayout>
#include <QString>
#include <QWidget>

#include <vector>

// Puts `widgets` into `layout` at items `from`, `from` + 1... in that order and shows them; items after them (a
// closing stretch, rows on their way out) stay behind them. A widget already in its place is not moved, so a sync
// that changed nothing moves nothing. Any layout with `insertWidget(index, widget)` will do: a box, a flow.
template <class Layout, class Widget>
void placeInOrder(Layout* layout, const std::vector<Widget*>& widgets, int from = 0) {
    for (int i = 0; i < int(widgets.size()); ++i) {
        QWidget* w = widgets[size_t(i)];
        if (layout->indexOf(w) != from + i) {
            layout->removeWidget(w);
            layout->insertWidget(from + i, w);
        }
        if (w->isHidden()) w->show();
    }
}

template <class Row>
class KeyedRows {
public:
    // The row of `key` for this pass: the one it had before, or `make()`'s. A key asked for twice in one pass gives
    // the same row and is listed once. `Kind` is the kind of row wanted (`make` returns one): a row of another kind
    // that had the key goes as if its key were gone, and a key this pass gave a row of another kind gives none.
    template <class Kind = Row, class Make>
    Kind* take(const QString& key, Make&& make) {
        if (Row* row = _next.value(key)) return dynamic_cast<Kind*>(row);
        Row* had = _rows.take(key);
        Kind* row = dynamic_cast<Kind*>(had);
        if (had && !row) _drop(had);
        if (!row) row = make();
        _next.insert(key, row);
        _order.push_back(row);
        return row;
    }

    // Ends the pass: the rows not asked for go, and the rows asked for are given in the order they were asked.
    std::vector<Row*> finish() {
        for (Row* row : std::as_const(_rows)) _drop(row);
        _rows = std::move(_next);
        _next.clear();
        std::vector<Row*> order = std::move(_order);
        _order.clear();
        return order;
    }

    // Whether this pass has asked for `key` already.
    bool asked(const QString& key) const { return _next.contains(key); }

    // The row `key` had in the last finished pass, when it is of kind `Kind`.
    template <class Kind = Row>
    Kind* find(const QString& key) const {
        return dynamic_cast<Kind*>(_rows.value(key));
    }
    const QHash<QString, Row*>& rows() const { return _rows; }

private:
    static void _drop(Row* row) {
        row->hide();
        row->deleteLater();
    }

    QHash<QString, Row*> _rows;
    QHash<QString, Row*> _next;
    std::vector<Row*> _order;
};
