/*
 * A single channel row that paints its own selection fill, hover fill, type icon, name and unread
 * dot. A left press starts the long-press timer made from the clock. If it fires while the press
 * still holds, the tile turns into a drag and reports the start, the moves and the end through its
 * handlers. A release without a drag inside the tile is a tap. Moving more than 8 px before the
 * timer fires cancels the press.
 */
#include "screens/sidebars/channel_tile.h"

#include "screens/sidebars/sidebar_style.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

ChannelTile::ChannelTile(const ChannelModel& channel, bool selected, bool unread, ThemeProvider& theme, Clock& clock,
                         Handlers handlers, QWidget* parent)
    : QWidget(parent),
      _channel(channel),
      _selected(selected),
      _unread(unread),
      _theme(theme),
      _handlers(std::move(handlers)),
      _longPress(clock.createTimer()) {
    setObjectName(QStringLiteral("channelTile"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(34);
    setMouseTracking(true);
}

void ChannelTile::setFaded(bool faded) {
    if (!faded) {
        // Clearing the effect makes Qt delete the current one, as it does for any replaced effect,
        // so repeated fading keeps no stale effects.
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0.3);
    setGraphicsEffect(effect);
}

void ChannelTile::setState(const ChannelModel& channel, bool selected, bool unread) {
    // Only the selection, the unread mark, the name and the type trigger a repaint; a change to
    // any other field is stored silently.
    const bool changed =
        selected != _selected || unread != _unread || channel.name != _channel.name || channel.type != _channel.type;
    _channel = channel;
    _selected = selected;
    _unread = unread;
    if (changed) update();
}

void ChannelTile::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = _theme.tokens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The fill is inset by one pixel at the top and bottom, keeping a gap between adjacent rows.
    const QRectF r = QRectF(rect()).adjusted(0, 1, 0, -1);
    if (_selected || _hovered) {
        QPainterPath shape;
        shape.addRoundedRect(r, t.cornerRadius, t.cornerRadius);
        p.fillPath(shape, _selected ? argb(t.background3) : sidebar_style::withAlpha(t.background3, 0.5));
    }
    const QColor muted = argb(t.textMuted);
    const int cy = height() / 2;
    if (_channel.type == ChannelType::voice) {
        p.drawPixmap(QRect(8, cy - 9, 18, 18), MaterialIcon::pixmap(icons::volumeUp, muted, 18, devicePixelRatioF()));
    } else {
        QFont hash = font();
        hash.setPixelSize(18);
        p.setFont(hash);
        p.setPen(muted);
        p.drawText(QRect(8, 0, 18, height()), Qt::AlignCenter, QStringLiteral("#"));
    }
    QFont name = font();
    name.setPixelSize(14);
    name.setBold(_unread);
    p.setFont(name);
    p.setPen(_selected || _unread ? argb(t.textPrimary) : muted);
    const int textLeft = 34;
    // An unread row keeps 24 px on the right for the dot. For example, at width 200 the name spans
    // x 34 to 176 and the dot sits at 184 to 192.
    const int textRight = width() - (_unread ? 24 : 8);
    p.drawText(QRect(textLeft, 0, std::max(0, textRight - textLeft), height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(name).elidedText(_channel.name, Qt::ElideRight, std::max(0, textRight - textLeft)));
    if (_unread) {
        p.setPen(Qt::NoPen);
        p.setBrush(argb(t.accent));
        p.drawEllipse(QRectF(width() - 16, cy - 4, 8, 8));
    }
}

void ChannelTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _pressed = true;
    _pressPos = event->position().toPoint();
    _lastGlobal = event->globalPosition().toPoint();
    _longPress->start(kLongPress, false, [this] {
        // The check matters because a slip of more than 8 px clears _pressed, and a pending long
        // press must then start no drag.
        if (!_pressed) return;
        _dragging = true;
        if (_handlers.dragStart) _handlers.dragStart(this, _pressPos, _lastGlobal);
    });
}

void ChannelTile::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed) return QWidget::mouseMoveEvent(event);
    _lastGlobal = event->globalPosition().toPoint();
    if (_dragging) {
        if (_handlers.dragMove) _handlers.dragMove(_lastGlobal);
    } else if ((event->position().toPoint() - _pressPos).manhattanLength() > 8) {
        // Moving before the long press completes is a scroll or a slip, neither a tap nor a drag.
        _longPress->stop();
        _pressed = false;
    }
}

void ChannelTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool wasPressed = _pressed;
    const bool wasDragging = _dragging;
    _pressed = false;
    _dragging = false;
    // The timer is stopped on every left release, so a long press can never fire after the button
    // is up.
    _longPress->stop();
    if (wasDragging) {
        if (_handlers.dragEnd) _handlers.dragEnd(event->globalPosition().toPoint());
    } else if (wasPressed && rect().contains(event->position().toPoint())) {
        if (_handlers.tap) _handlers.tap(this);
    }
}

void ChannelTile::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void ChannelTile::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}
