#include "screens/admin/badge_grid.h"

#include "models/color_codec.h"
#include "widgets/emoji_text.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

QColor mix(const QColor& a, const QColor& b, double t) {
    auto lerp = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

}  // namespace

BadgeGrid::BadgeGrid(QWidget* parent) : QWidget(parent), fade_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("badgeGrid"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    fade_->setDuration(kFadeMs);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void BadgeGrid::setLook(Look look) {
    look_ = std::move(look);
    for (Tile& t : tiles_) t.from = t.to = target(t);
    update();
}

void BadgeGrid::setBadges(std::vector<Badge> badges, const QSet<QString>& grantedIds) {
    std::vector<Tile> next;
    next.reserve(badges.size());
    bool changed = false;
    for (Badge& b : badges) {
        Tile tile{std::move(b), false, {}, {}};
        tile.granted = grantedIds.contains(tile.badge.id);
        tile.to = target(tile);
        tile.from = tile.to;
        for (const Tile& old : tiles_) {
            if (old.badge.id != tile.badge.id) continue;
            // A tile that changes fades from what it shows now.
            tile.from = shown(old);
            changed = changed || tile.from != tile.to;
            break;
        }
        next.push_back(std::move(tile));
    }
    const bool resized = next.size() != tiles_.size();
    tiles_ = std::move(next);
    if (changed) {
        fade_->stop();
        fade_->start();
    }
    if (resized) updateGeometry();
    update();
}

QColor BadgeGrid::target(const Tile& tile) const {
    if (!tile.granted) return look_.idle;
    QColor c = dbIntToColor(tile.badge.color);
    c.setAlphaF(0.25);
    return c;
}

QColor BadgeGrid::shown(const Tile& tile) const {
    if (fade_->state() != QAbstractAnimation::Running) return tile.to;
    return mix(tile.from, tile.to, fade_->currentValue().toDouble());
}

int BadgeGrid::columnsFor(int width) const {
    // The smallest n with (width - (n - 1) * gap) / n <= max tile width.
    const int n = (width + kGap + kMaxTileWidth + kGap - 1) / (kMaxTileWidth + kGap);
    return std::max(1, n);
}

QRect BadgeGrid::tileRect(int index) const {
    const int columns = columnsFor(width());
    const double tileWidth = (width() - (columns - 1) * kGap) / double(columns);
    const int row = index / columns, column = index % columns;
    const int x = int(std::lround(column * (tileWidth + kGap)));
    const int right = int(std::lround(column * (tileWidth + kGap) + tileWidth));
    return {x, row * (kTileHeight + kGap), right - x, kTileHeight};
}

int BadgeGrid::heightForWidth(int width) const {
    if (tiles_.empty()) return 0;
    const int rows = (int(tiles_.size()) + columnsFor(width) - 1) / columnsFor(width);
    return rows * kTileHeight + (rows - 1) * kGap;
}

QSize BadgeGrid::sizeHint() const {
    return {kMaxTileWidth, heightForWidth(std::max(width(), kMaxTileWidth))};
}

void BadgeGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateGeometry();
}

void BadgeGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont nameFont = font();
    nameFont.setPixelSize(13);
    nameFont.setWeight(QFont::DemiBold);
    QFont statusFont = font();
    statusFont.setPixelSize(11);
    QFont emojiFont = font();
    emojiFont.setPixelSize(22);
    for (int i = 0; i < count(); ++i) {
        const Tile& tile = tiles_[std::size_t(i)];
        const QRect r = tileRect(i);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(r), look_.radius, look_.radius);
        p.fillPath(shape, shown(tile));
        const QRect inner = r.adjusted(12, 0, -12, 0);
        p.setFont(emoji_text::fontFor(tile.badge.icon, emojiFont));
        p.setPen(look_.text);
        const QRect emojiBox(inner.left(), inner.top(), 32, inner.height());
        p.drawText(emojiBox, Qt::AlignVCenter | Qt::AlignLeft, tile.badge.icon);
        const QRect textBox = inner.adjusted(40, 0, 0, 0);
        const QFontMetrics nameMetrics(nameFont), statusMetrics(statusFont);
        const int block = nameMetrics.height() + 2 + statusMetrics.height();
        const int top = textBox.top() + (textBox.height() - block) / 2;
        p.setFont(nameFont);
        p.drawText(QRect(textBox.left(), top, textBox.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(tile.badge.name, Qt::ElideRight, textBox.width()));
        p.setFont(statusFont);
        p.setPen(look_.muted);
        const QString status = tile.granted ? look_.granted : look_.clickToGrant;
        p.drawText(QRect(textBox.left(), top + nameMetrics.height() + 2, textBox.width(), statusMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, statusMetrics.elidedText(status, Qt::ElideRight, textBox.width()));
    }
}

void BadgeGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < count(); ++i) {
        if (!tileRect(i).contains(event->position().toPoint())) continue;
        const Badge badge = tiles_[std::size_t(i)].badge;
        Q_EMIT tileClicked(badge);
        return;
    }
}
