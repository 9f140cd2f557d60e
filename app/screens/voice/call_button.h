#pragma once
// A round call action of the incoming-call screen: a coloured circle holding a white icon, its label below.

#include <QAbstractButton>
#include <QColor>

class CallButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kIconPixels = 32;
    static constexpr int kInset = 20;

    CallButton(char32_t icon, QColor color, QString label, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    // The circle's colour: the decline button follows the theme's error red.
    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Only the circle takes clicks, not the label under it.
    bool hitButton(const QPoint& pos) const override;

private:
    QFont _labelFont() const;
    QRectF _circle() const;

    char32_t _icon;
    QColor _color;
};
