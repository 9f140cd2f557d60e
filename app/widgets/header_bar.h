#pragma once
// The bar across the top of a view: 48 pixels high with a line along its foot, an icon and a plain-text title at the
// left (the title holds names from the service), and the view's own controls after them in its row.

#include <QColor>
#include <QWidget>

class MaterialIcon;
class QHBoxLayout;
class QLabel;

class HeaderBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;

    // `name` is the bar's object name; the title's is given too, for the view's style sheet and its tests.
    HeaderBar(const QString& name, const QString& titleName, char32_t icon, QWidget* parent = nullptr);

    QHBoxLayout* row() const { return _row; }
    MaterialIcon* icon() const { return _icon; }
    QLabel* title() const { return _title; }
    // The line along the foot of the bar.
    void setEdge(const QColor& color);

private:
    QHBoxLayout* _row;
    MaterialIcon* _icon;
    QLabel* _title;
};
