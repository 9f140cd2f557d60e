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
      channel_(channel),
      selected_(selected),
      unread_(unread),
      theme_(theme),
      handlers_(std::move(handlers)),
      longPress_(clock.createTimer()) {
    setObjectName(QStringLiteral("channelTile"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(34);
    setMouseTracking(true);
}

void ChannelTile::setFaded(bool faded) {
    if (!faded) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0.3);
    setGraphicsEffect(effect);
}

void ChannelTile::setState(const ChannelModel& channel, bool selected, bool unread) {
    const bool changed =
        selected != selected_ || unread != unread_ || channel.name != channel_.name || channel.type != channel_.type;
    channel_ = channel;
    selected_ = selected;
    unread_ = unread;
    if (changed) update();
}

void ChannelTile::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = theme_.tokens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0, 1, 0, -1);
    if (selected_ || hovered_) {
        QPainterPath shape;
        shape.addRoundedRect(r, t.cornerRadius, t.cornerRadius);
        p.fillPath(shape,
                   selected_ ? sidebar_style::color(t.background3) : sidebar_style::withAlpha(t.background3, 0.5));
    }
    const QColor muted = sidebar_style::color(t.textMuted);
    const int cy = height() / 2;
    if (channel_.type == ChannelType::voice) {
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
    name.setBold(unread_);
    p.setFont(name);
    p.setPen(selected_ || unread_ ? sidebar_style::color(t.textPrimary) : muted);
    const int textLeft = 34;
    const int textRight = width() - (unread_ ? 24 : 8);
    p.drawText(QRect(textLeft, 0, std::max(0, textRight - textLeft), height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(name).elidedText(channel_.name, Qt::ElideRight, std::max(0, textRight - textLeft)));
    if (unread_) {
        p.setPen(Qt::NoPen);
        p.setBrush(sidebar_style::color(t.accent));
        p.drawEllipse(QRectF(width() - 16, cy - 4, 8, 8));
    }
}

void ChannelTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    pressPos_ = event->position().toPoint();
    lastGlobal_ = event->globalPosition().toPoint();
    longPress_->start(kLongPress, false, [this] {
        if (!pressed_) return;
        dragging_ = true;
        if (handlers_.dragStart) handlers_.dragStart(this, pressPos_, lastGlobal_);
    });
}

void ChannelTile::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return QWidget::mouseMoveEvent(event);
    lastGlobal_ = event->globalPosition().toPoint();
    if (dragging_) {
        if (handlers_.dragMove) handlers_.dragMove(lastGlobal_);
    } else if ((event->position().toPoint() - pressPos_).manhattanLength() > 8) {
        // Moving before the long press completes is a scroll or a slip, neither a tap nor a drag.
        longPress_->stop();
        pressed_ = false;
    }
}

void ChannelTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool wasPressed = pressed_;
    const bool wasDragging = dragging_;
    pressed_ = false;
    dragging_ = false;
    longPress_->stop();
    if (wasDragging) {
        if (handlers_.dragEnd) handlers_.dragEnd(event->globalPosition().toPoint());
    } else if (wasPressed && rect().contains(event->position().toPoint())) {
        if (handlers_.tap) handlers_.tap(this);
    }
}

void ChannelTile::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void ChannelTile::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}
