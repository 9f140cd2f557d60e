#include "screens/sidebars/row_avatars.h"

#include <QPainter>

namespace row_avatars {
namespace {

// Until the shared avatar is in: a plain circle with the first letter.
void paintPlain(QPainter* painter, const QRect& rect, const QString& name, const QColor& fill,
                std::optional<PresenceStatus>, const QColor&) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(rect);
    painter->setPen(Qt::white);
    painter->drawText(rect, Qt::AlignCenter, name.left(1).toUpper());
    painter->restore();
}

}  // namespace

void paintUser(QPainter* painter, const QRect& rect, const AppUser& user, const QColor& fallback,
               std::optional<PresenceStatus> presence, const QColor& ring) {
    paintPlain(painter, rect, user.shownName(), fallback, presence, ring);
}

void paintMember(QPainter* painter, const QRect& rect, const ServerMember& member, const QColor& fallback,
                 std::optional<PresenceStatus> presence, const QColor& ring) {
    paintPlain(painter, rect, member.username, fallback, presence, ring);
}

}  // namespace row_avatars
