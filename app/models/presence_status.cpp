/*
 * Maps presence texts to the four states and back. Matching is exact and case-sensitive, so
 * "Online", "away" or an empty text all read as offline, and the optional overload sends none to
 * offline too. Each state is written as the text it is read from.
 */
#include "models/presence_status.h"

PresenceStatus presenceStatusFromString(const QString& wire) {
    if (wire == u"online") return PresenceStatus::online;
    if (wire == u"idle") return PresenceStatus::idle;
    if (wire == u"dnd") return PresenceStatus::dnd;
    return PresenceStatus::offline;
}

PresenceStatus presenceStatusFromString(const std::optional<QString>& wire) {
    return wire ? presenceStatusFromString(*wire) : PresenceStatus::offline;
}

QString presenceStatusWireString(PresenceStatus status) {
    switch (status) {
        case PresenceStatus::online:
            return QStringLiteral("online");
        case PresenceStatus::idle:
            return QStringLiteral("idle");
        case PresenceStatus::dnd:
            return QStringLiteral("dnd");
        case PresenceStatus::offline:
            return QStringLiteral("offline");
    }
    // Reached only with a value outside the enum, which is then written as offline.
    return QStringLiteral("offline");
}
