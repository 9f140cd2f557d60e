#pragma once
// Rows of a list kept in step with the data they show, keyed by id. One sync pass asks for each wanted row in the
// data's order: a row whose key was there before keeps its widget, a new key gets a widget from `make`, and the rows
// no key asked for are hidden and deleted once control is back in the event loop (a press that led to the sync may
// still be inside one of them). `placeInOrder` then puts the rows into their layout in that order.

#include <QBoxLayout>
#include <QHash>
#include <QString>
#include <QWidget>

#include <vector>

// Puts `widgets` into `layout` at items `from`, `from` + 1... in that order and shows them; items after them (a
// closing stretch, rows on their way out) stay behind them. A widget already in its place is not moved, so a sync
// that changed nothing moves nothing.
inline void placeInOrder(QBoxLayout* layout, const std::vector<QWidget*>& widgets, int from = 0) {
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
    // the same row and is listed once.
    template <class Make>
    Row* take(const QString& key, Make&& make) {
        if (Row* row = next_.value(key)) return row;
        Row* row = rows_.take(key);
        if (!row) row = make();
        next_.insert(key, row);
        order_.push_back(row);
        return row;
    }

    // Ends the pass: the rows not asked for go, and the rows asked for are given in the order they were asked.
    std::vector<Row*> finish() {
        for (Row* row : std::as_const(rows_)) {
            row->hide();
            row->deleteLater();
        }
        rows_ = std::move(next_);
        next_.clear();
        std::vector<Row*> order = std::move(order_);
        order_.clear();
        return order;
    }

    // Whether this pass has asked for `key` already.
    bool asked(const QString& key) const { return next_.contains(key); }

    Row* find(const QString& key) const { return rows_.value(key); }
    const QHash<QString, Row*>& rows() const { return rows_; }

private:
    QHash<QString, Row*> rows_;
    QHash<QString, Row*> next_;
    std::vector<Row*> order_;
};
