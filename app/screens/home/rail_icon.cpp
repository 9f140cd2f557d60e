/*
 * Draws one rail tile centred in a 72 by 56 widget and keeps an unread-count badge child
 * positioned over it. setLook stores the look and tokens, reloads the pixmap only when the asset
 * path changes, and shows, sizes and moves the badge. paintEvent then draws the shape, then one of
 * picture, icon or label in that order of priority, then the unread dot.
 */
#include "screens/home/rail_icon.h"

#include "theme/fixed_palette.h"
#include "widgets/material_icon.h"
#include "widgets/unread_count_badge.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kRailWidth = 72;
constexpr int kRailHeight = 56;
constexpr int kRailDot = 8;
}  // namespace

RailIcon::RailIcon(QWidget* parent)
    : TapTarget(parent), _badge(new UnreadCountBadge(0, argb(fixed_palette::unreadBadge), this)) {
    setFixedSize(kRailWidth, kRailHeight);
    _badge->hide();
}

QRect RailIcon::tileRect() const {
    // With a 72 by 56 widget and a 48 tile, the tile's top left is (12, 4).
    return {(kRailWidth - kTile) / 2, (kRailHeight - kTile) / 2, kTile, kTile};
}

bool RailIcon::showsUnreadDot() const {
    return _look.unreadCount <= 0 && _look.hasUnread && !_look.selected;
}

void RailIcon::setLook(const Look& look, const ThemeTokens& tokens) {
    // Rails refresh every tile often, so equal looks and tokens skip the pixmap reload, the badge
    // work and the repaint.
    if (look == _look && tokens == _tokens) return;
    if (look.assetPath != _look.assetPath) _asset = look.assetPath ? QPixmap(*look.assetPath) : QPixmap();
    _look = look;
    _tokens = tokens;
    _badge->setVisible(look.unreadCount > 0);
    if (look.unreadCount > 0) {
        _badge->setCount(look.unreadCount);
        _badge->resize(_badge->sizeHint());
        // Over the tile's top right corner, 4 pixels outside it.
        const QRect tile = tileRect();
        // tile.right() is 59 (left plus width minus one), so the badge's right edge lands at 64
        // and its top at 0.
        _badge->move(tile.right() + 1 + 4 - _badge->width(), tile.top() - 4);
        _badge->raise();
    }
    update();
}

void RailIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = tileRect();
    // A radius of half the tile, 24, turns the 48 square into a circle; selection switches to the
    // theme's corner radius.
    const qreal radius = _look.selected ? _tokens.cornerRadius : kTile / 2.0;
    QPainterPath shape;
    shape.addRoundedRect(tile, radius, radius);
    p.fillPath(shape, QColor::fromRgba(_look.selected ? _tokens.accent : _tokens.background3));

    const QColor text = QColor::fromRgba(_tokens.textPrimary);
    if (_look.assetPath && !_asset.isNull()) {
        p.save();
        p.setClipPath(shape);
        // Expanding the picture to cover the tile in device pixels, then clipping to the shape,
        // leaves no uncovered corner for any aspect ratio.
        const QPixmap scaled = _asset.scaled(tile.size().toSize() * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding,
                                             Qt::SmoothTransformation);
        QRectF source(QPointF(), scaled.size());
        // The source is the centred window of tile size. For example, at ratio 2 a 100 by 150
        // picture scales to 96 by 144, giving a source of (0, 24, 96, 96).
        const QSizeF want = tile.size() * devicePixelRatioF();
        source = QRectF((scaled.width() - want.width()) / 2, (scaled.height() - want.height()) / 2, want.width(),
                        want.height());
        p.drawPixmap(tile, scaled, source);
        p.restore();
    } else if (_look.icon) {
        const QPixmap glyph = MaterialIcon::pixmap(*_look.icon, text, 24, devicePixelRatioF());
        // The glyph is 24 pixels, so shifting by 12 centres it on the tile.
        p.drawPixmap(QPointF(tile.center().x() - 12, tile.center().y() - 12), glyph);
    } else if (_look.label) {
        QFont f = font();
        f.setPixelSize(16);
        f.setBold(true);
        p.setFont(f);
        p.setPen(text);
        p.drawText(tile, Qt::AlignCenter, *_look.label);
    }

    if (showsUnreadDot()) {
        p.setPen(Qt::NoPen);
        p.setBrush(argb(fixed_palette::white));
        p.drawEllipse(QRectF(tile.left() - kRailDot - 2, tile.center().y() - kRailDot / 2.0, kRailDot, kRailDot));
    }
}
