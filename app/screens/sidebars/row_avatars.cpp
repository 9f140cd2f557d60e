#include "screens/sidebars/row_avatars.h"

#include "widgets/user_avatar.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace row_avatars {
namespace {

// The shared avatar inside `rect`: the page colour under the row carries the ring and tells a dark page from a light
// one, the fallback colour is the accent the emoji and icon take their tone from.
void paintFields(QPainter* painter, const QRect& rect, UserAvatar::Fields fields) {
    fields.radius = std::min(rect.width(), rect.height()) / 2.0;
    QPalette palette;
    palette.setColor(QPalette::Window, fields.presenceRingColor.value_or(QColor(Qt::black)));
    palette.setColor(QPalette::Highlight, fields.fallbackColor);
    UserAvatar::paint(*painter, QPointF(rect.topLeft()), fields, palette, UserAvatar::pictureFor(fields));
}

}  // namespace

void paintUser(QPainter* painter, const QRect& rect, const AppUser& user, const QColor& fallback,
               std::optional<PresenceStatus> presence, const QColor& ring) {
    paintFields(painter, rect,
                UserAvatar::fromUser(user, fallback, 0, {.presence = presence, .presenceRingColor = ring}));
}

void paintMember(QPainter* painter, const QRect& rect, const ServerMember& member, const QColor& fallback,
                 std::optional<PresenceStatus> presence, const QColor& ring) {
    paintFields(painter, rect,
                UserAvatar::fromUser(member, fallback, 0, {.presence = presence, .presenceRingColor = ring}));
}

}  // namespace row_avatars
