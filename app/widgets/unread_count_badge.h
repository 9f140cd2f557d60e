#pragma once
// The count badge of the main window: a small pill in a given colour with a white border and white digits, "99+"
// above 99. Widget rows use the widget; list delegates paint the same pill with `paint`.

#include <QColor>
#include <QWidget>

class QPainter;

class UnreadCountBadge : public QWidget {
    Q_OBJECT
public:
    UnreadCountBadge(int count, QColor color, QWidget* parent = nullptr);

    int count() const { return _count; }
    QColor color() const { return _color; }
    void setCount(int count);
    void setColor(QColor color);

    // "1".."99", else "99+".
    static QString label(int count);
    static QFont font(const QFont& base);
    static QSize sizeFor(int count, const QFont& base);
    static void paint(QPainter& painter, const QRectF& bounds, int count, const QColor& color, const QFont& base);

    QSize sizeHint() const override { return sizeFor(_count, QWidget::font()); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count;
    QColor _color;
};
