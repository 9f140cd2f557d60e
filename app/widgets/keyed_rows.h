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

// Puts `widgets` into `layout` from item `from` on, in that order, and shows them. The layout is rebuilt only when
// its order differs, so a sync that changed nothing moves nothing.
inline void placeInOrder(QBoxLayout* layout, const std::vector<QWidget*>& widgets, int from = 0) {
    bool same = layout->count() == from + int(widgets.size());
    for (int i = 0; same && i < int(widgets.size()); ++i)
        same = layout->itemAt(from + i)->widget() == widgets[size_t(i)];
    if (!same) {
        while (layout->count() > from) delete layout->takeAt(from);
        for (QWidget* w : widgets) layout->addWidget(w);
    }
    for (QWidget* w : widgets)
        if (w->isHidden()) w->show();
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
