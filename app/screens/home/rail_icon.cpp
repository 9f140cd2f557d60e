#include "screens/home/rail_icon.h"

#include "screens/home/home_colors.h"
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
    : TapTarget(parent), badge_(new UnreadCountBadge(0, home_colors::countRed(), this)) {
    setFixedSize(kRailWidth, kRailHeight);
    badge_->hide();
}

QRect RailIcon::tileRect() const {
    return {(kRailWidth - kTile) / 2, (kRailHeight - kTile) / 2, kTile, kTile};
}

bool RailIcon::showsUnreadDot() const {
    return look_.unreadCount <= 0 && look_.hasUnread && !look_.selected;
}

void RailIcon::setLook(const Look& look, const ThemeTokens& tokens) {
    if (look == look_ && tokens == tokens_) return;
    if (look.assetPath != look_.assetPath) asset_ = look.assetPath ? QPixmap(*look.assetPath) : QPixmap();
    look_ = look;
    tokens_ = tokens;
    badge_->setVisible(look.unreadCount > 0);
    if (look.unreadCount > 0) {
        badge_->setCount(look.unreadCount);
        badge_->resize(badge_->sizeHint());
        // Over the tile's top right corner, 4 pixels outside it.
        const QRect tile = tileRect();
        badge_->move(tile.right() + 1 + 4 - badge_->width(), tile.top() - 4);
        badge_->raise();
    }
    update();
}

void RailIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = tileRect();
    const qreal radius = look_.selected ? tokens_.cornerRadius : kTile / 2.0;
    QPainterPath shape;
    shape.addRoundedRect(tile, radius, radius);
    p.fillPath(shape, QColor::fromRgba(look_.selected ? tokens_.accent : tokens_.background3));

    const QColor text = QColor::fromRgba(tokens_.textPrimary);
    if (look_.assetPath && !asset_.isNull()) {
        p.save();
        p.setClipPath(shape);
        const QPixmap scaled = asset_.scaled(tile.size().toSize() * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding,
                                             Qt::SmoothTransformation);
        QRectF source(QPointF(), scaled.size());
        const QSizeF want = tile.size() * devicePixelRatioF();
        source = QRectF((scaled.width() - want.width()) / 2, (scaled.height() - want.height()) / 2, want.width(),
                        want.height());
        p.drawPixmap(tile, scaled, source);
        p.restore();
    } else if (look_.icon) {
        const QPixmap glyph = MaterialIcon::pixmap(*look_.icon, text, 24, devicePixelRatioF());
        p.drawPixmap(QPointF(tile.center().x() - 12, tile.center().y() - 12), glyph);
    } else if (look_.label) {
        QFont f = font();
        f.setPixelSize(16);
        f.setBold(true);
        p.setFont(f);
        p.setPen(text);
        p.drawText(tile, Qt::AlignCenter, *look_.label);
    }

    if (showsUnreadDot()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(tile.left() - kRailDot - 2, tile.center().y() - kRailDot / 2.0, kRailDot, kRailDot));
    }
}
