#pragma once
// One 48-pixel tile of the server rail: a picture, an icon or a short label on a circle, or on a rounded square in
// the accent colour while selected; with an unread count over its top right corner or, when there is no count, a
// white dot outside its left edge for unread channels.

#include "screens/home/tap_target.h"
#include "theme/theme_tokens.h"

#include <QPixmap>
#include <QString>

#include <optional>

class UnreadCountBadge;

class RailIcon : public TapTarget {
    Q_OBJECT
public:
    static constexpr int kTile = 48;

    struct Look {
        std::optional<QString> label = std::nullopt;
        std::optional<char32_t> icon = std::nullopt;
        std::optional<QString> assetPath = std::nullopt;
        bool selected = false;
        bool hasUnread = false;
        int unreadCount = 0;
        bool operator==(const Look&) const = default;
    };

    explicit RailIcon(QWidget* parent = nullptr);
    void setLook(const Look& look, const ThemeTokens& tokens);
    const Look& look() const { return _look; }
    // Where the tile is drawn inside the widget.
    QRect tileRect() const;
    // The dot for unread channels is drawn (a count wins over it, selection hides it).
    bool showsUnreadDot() const;
    UnreadCountBadge* badge() const { return _badge; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look _look;
    ThemeTokens _tokens;
    QPixmap _asset;
    UnreadCountBadge* _badge;
};
