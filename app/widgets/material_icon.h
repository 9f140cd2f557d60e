#pragma once
// Icons drawn from the "Material Icons" font by code point, in the widget's text colour unless given one.

#include "widgets/icon_table.h"

#include <QColor>
#include <QIcon>
#include <QWidget>

#include <optional>

class QAbstractButton;

class MaterialIcon : public QWidget {
    Q_OBJECT
public:
    explicit MaterialIcon(char32_t codePoint, int pixelSize = 24, QWidget* parent = nullptr);

    void setCodePoint(char32_t codePoint);
    char32_t codePoint() const { return _codePoint; }
    // None: the palette's window text colour.
    void setColor(std::optional<QColor> color);

    QSize sizeHint() const override { return {_pixelSize, _pixelSize}; }

    // The glyph as an icon for buttons and actions.
    static QIcon icon(char32_t codePoint, const QColor& color, int pixelSize = 24);
    // Gives the button that glyph as its icon, unless it already has it in that colour and size: screens set their
    // icons at every theme step, and a new icon is drawn twice and repaints the button. True when it changed.
    static bool setOn(QAbstractButton* button, char32_t codePoint, const QColor& color, int pixelSize = 24);
    static QPixmap pixmap(char32_t codePoint, const QColor& color, int pixelSize, qreal devicePixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t _codePoint;
    int _pixelSize;
    std::optional<QColor> _color;
};
