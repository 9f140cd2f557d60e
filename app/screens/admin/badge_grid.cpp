/*
 * Shows badges as a grid of rounded tiles whose count of columns follows the widget's width, and
 * reports a left click on a tile through tileClicked. setBadges rebuilds the tiles, matching old
 * tiles by badge id, and starts one shared animation when any matched tile's colour changes. Each
 * tile fades from the colour it showed to its new target while that animation runs. Layout,
 * painting and hit testing all go through tileRect, so drawing and clicks agree. Height follows
 * width, and the layout is asked again on each resize.
 */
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

// The height-for-width policy lets a layout ask heightForWidth, so the grid grows by whole rows as
// it narrows.
BadgeGrid::BadgeGrid(QWidget* parent) : QWidget(parent), _fade(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("badgeGrid"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _fade->setDuration(kFadeMs);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    _fade->setEasingCurve(QEasingCurve::InOutCubic);
    // Each animation step only repaints; paintEvent reads the current value through _shown.
    connect(_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void BadgeGrid::setLook(Look look) {
    _look = std::move(look);
    // A new look snaps every tile to its new target with no fade.
    for (Tile& t : _tiles) t.from = t.to = _target(t);
    update();
}

// A badge whose id was not shown before starts at its target, so only tiles that were already on
// screen can fade.
void BadgeGrid::setBadges(std::vector<Badge> badges, const QSet<QString>& grantedIds) {
    std::vector<Tile> next;
    next.reserve(badges.size());
    bool changed = false;
    for (Badge& b : badges) {
        Tile tile{std::move(b), false, {}, {}};
        tile.granted = grantedIds.contains(tile.badge.id);
        tile.to = _target(tile);
        tile.from = tile.to;
        // Only the first old tile with the same id is used, so duplicate ids all fade from that
        // one.
        for (const Tile& old : _tiles) {
            if (old.badge.id != tile.badge.id) continue;
            // A tile that changes fades from what it shows now.
            tile.from = _shown(old);
            changed = changed || tile.from != tile.to;
            break;
        }
        next.push_back(std::move(tile));
    }
    // Only a change in count can change the number of rows, so only then is the layout asked
    // again.
    const bool resized = next.size() != _tiles.size();
    _tiles = std::move(next);
    if (changed) {
        // Restarting sends the shared value back to 0. Unchanged tiles have from equal to to, so
        // they stay still.
        _fade->stop();
        _fade->start();
    }
    if (resized) updateGeometry();
    update();
}

// A granted tile gets the badge's stored colour, converted by dbIntToColor, at a quarter opacity.
QColor BadgeGrid::_target(const Tile& tile) const {
    if (!tile.granted) return _look.idle;
    QColor c = dbIntToColor(tile.badge.color);
    c.setAlphaF(0.25);
    return c;
}

QColor BadgeGrid::_shown(const Tile& tile) const {
    // Once the fade has stopped or finished, every tile shows its target.
    if (_fade->state() != QAbstractAnimation::Running) return tile.to;
    return mix(tile.from, tile.to, _fade->currentValue().toDouble());
}

int BadgeGrid::columnsFor(int width) const {
    // The smallest n with (width - (n - 1) * gap) / n <= max tile width.
    const int n = (width + kGap + kMaxTileWidth + kGap - 1) / (kMaxTileWidth + kGap);
    // This keeps at least one column when the width is zero or too small.
    return std::max(1, n);
}

QRect BadgeGrid::tileRect(int index) const {
    const int columns = columnsFor(width());
    // The tile width stays fractional so the gaps add up to the full width exactly.
    const double tileWidth = (width() - (columns - 1) * kGap) / double(columns);
    const int row = index / columns, column = index % columns;
    // Both edges are rounded from the exact position and the width is taken as their difference,
    // so rounding never piles up along a row. At width 800, column 1 spans 202 to 396.
    const int x = int(std::lround(column * (tileWidth + kGap)));
    const int right = int(std::lround(column * (tileWidth + kGap) + tileWidth));
    return {x, row * (kTileHeight + kGap), right - x, kTileHeight};
}

int BadgeGrid::heightForWidth(int width) const {
    if (_tiles.empty()) return 0;
    // Rows are rounded up; 5 tiles at 4 columns give 2 rows, 2 × 88 + 8 = 184 pixels.
    const int rows = (int(_tiles.size()) + columnsFor(width) - 1) / columnsFor(width);
    return rows * kTileHeight + (rows - 1) * kGap;
}

QSize BadgeGrid::sizeHint() const {
    // Before the widget has a real width, the height is worked out for at least one full-width
    // tile.
    return {kMaxTileWidth, heightForWidth(std::max(width(), kMaxTileWidth))};
}

void BadgeGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The height depends on the width, so the layout has to query heightForWidth again.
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
    // Each tile has 12 pixels of inner padding, a 32-pixel emoji box, and the name and status text
    // starting 40 pixels in.
    for (int i = 0; i < count(); ++i) {
        const Tile& tile = _tiles[std::size_t(i)];
        const QRect r = tileRect(i);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(r), _look.radius, _look.radius);
        p.fillPath(shape, _shown(tile));
        const QRect inner = r.adjusted(12, 0, -12, 0);
        // The emoji font comes from emoji_text::fontFor, given the icon and the 22-pixel base
        // font.
        p.setFont(emoji_text::fontFor(tile.badge.icon, emojiFont));
        p.setPen(_look.text);
        const QRect emojiBox(inner.left(), inner.top(), 32, inner.height());
        p.drawText(emojiBox, Qt::AlignVCenter | Qt::AlignLeft, tile.badge.icon);
        const QRect textBox = inner.adjusted(40, 0, 0, 0);
        const QFontMetrics nameMetrics(nameFont), statusMetrics(statusFont);
        // The name and status lines plus their 2-pixel gap form one block, centred vertically in
        // the tile.
        const int block = nameMetrics.height() + 2 + statusMetrics.height();
        const int top = textBox.top() + (textBox.height() - block) / 2;
        p.setFont(nameFont);
        p.drawText(QRect(textBox.left(), top, textBox.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(tile.badge.name, Qt::ElideRight, textBox.width()));
        p.setFont(statusFont);
        p.setPen(_look.muted);
        // The status uses the look's muted pen and its two texts, elided like the name to fit the
        // text box.
        const QString status = tile.granted ? _look.granted : _look.clickToGrant;
        p.drawText(QRect(textBox.left(), top + nameMetrics.height() + 2, textBox.width(), statusMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, statusMetrics.elidedText(status, Qt::ElideRight, textBox.width()));
    }
}

void BadgeGrid::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left button counts, and a release in a gap between tiles does nothing.
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < count(); ++i) {
        if (!tileRect(i).contains(event->position().toPoint())) continue;
        // The badge is copied, so the signal's reference does not point into _tiles, which a
        // connected slot could replace through setBadges.
        const Badge badge = _tiles[std::size_t(i)].badge;
        Q_EMIT tileClicked(badge);
        return;
    }
}
