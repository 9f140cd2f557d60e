#pragma once
// Icons drawn from the "Material Icons" font by code point, in the widget's text colour unless given one.

#include <QColor>
#include <QIcon>
#include <QWidget>

#include <optional>

namespace icons {
inline constexpr char32_t add = 0xe145;
inline constexpr char32_t arrowBack = 0xe5c4;
inline constexpr char32_t call = 0xe0b0;
inline constexpr char32_t callEnd = 0xe0b1;
inline constexpr char32_t chat = 0xe0b7;
inline constexpr char32_t check = 0xe5ca;
inline constexpr char32_t checkCircle = 0xe86c;
inline constexpr char32_t close = 0xe5cd;
inline constexpr char32_t delete_ = 0xe872;
inline constexpr char32_t edit = 0xe3c9;
inline constexpr char32_t emoji = 0xe7f2;  // "mood"
inline constexpr char32_t gavel = 0xe90e;
inline constexpr char32_t group = 0xe7ef;
inline constexpr char32_t headset = 0xe310;
inline constexpr char32_t home = 0xe88a;
inline constexpr char32_t lock = 0xe897;
inline constexpr char32_t logout = 0xe9ba;
inline constexpr char32_t mic = 0xe029;
inline constexpr char32_t micOff = 0xe02b;
inline constexpr char32_t moreVert = 0xe5d4;
inline constexpr char32_t person = 0xe7fd;
inline constexpr char32_t personAdd = 0xe7fe;
inline constexpr char32_t reply = 0xe15e;
inline constexpr char32_t search = 0xe8b6;
inline constexpr char32_t send = 0xe163;
inline constexpr char32_t settings = 0xe8b8;
inline constexpr char32_t systemUpdate = 0xe62a;
inline constexpr char32_t tag = 0xe9ef;  // "#"
inline constexpr char32_t volumeUp = 0xe050;
}  // namespace icons

class MaterialIcon : public QWidget {
    Q_OBJECT
public:
    explicit MaterialIcon(char32_t codePoint, int pixelSize = 24, QWidget* parent = nullptr);

    void setCodePoint(char32_t codePoint);
    char32_t codePoint() const { return codePoint_; }
    // None: the palette's window text colour.
    void setColor(std::optional<QColor> color);

    QSize sizeHint() const override { return {pixelSize_, pixelSize_}; }

    // The glyph as an icon for buttons and actions.
    static QIcon icon(char32_t codePoint, const QColor& color, int pixelSize = 24);
    static QPixmap pixmap(char32_t codePoint, const QColor& color, int pixelSize, qreal devicePixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t codePoint_;
    int pixelSize_;
    std::optional<QColor> color_;
};
