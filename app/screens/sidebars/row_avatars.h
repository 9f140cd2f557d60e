#pragma once
// Avatars inside list rows, which a delegate paints rather than hosts as widgets: the shared avatar (picture, emoji,
// stored colour, presence dot with its ring). A view that paints them repaints on NetworkImageCache::loaded.

#include "models/app_user.h"
#include "models/server_member.h"

#include <QColor>
#include <QRect>

#include <optional>

class QPainter;

namespace row_avatars {

void paintUser(QPainter* painter, const QRect& rect, const AppUser& user, const QColor& fallback,
               std::optional<PresenceStatus> presence, const QColor& ring);
void paintMember(QPainter* painter, const QRect& rect, const ServerMember& member, const QColor& fallback,
                 std::optional<PresenceStatus> presence, const QColor& ring);

}  // namespace row_avatars
