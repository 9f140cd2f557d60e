#pragma once
// Lays its items out in rows that wrap at the available width, each row centred, with fixed gaps across and down.

#include <QLayout>
#include <QList>

class CentredFlowLayout : public QLayout {
public:
    CentredFlowLayout(int horizontalGap, int verticalGap, QWidget* parent = nullptr);
    ~CentredFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    // Puts `widget` at item `index`; an index out of range puts it last.
    void insertWidget(int index, QWidget* widget);
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` when `apply` is set; gives the height they need either way.
    int _arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
    int _hGap;
    int _vGap;
};
