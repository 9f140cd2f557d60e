#pragma once
// A friendship or friend request, as the signed-in user sees it.

#include "core/json.h"
#include "models/app_user.h"

#include <QString>

struct FriendEntry {
    QString friendshipId;
    QString status;     // "accepted" or "pending"
    QString direction;  // "incoming" or "outgoing": who sent the request; meaningful while pending
    AppUser user;       // the other user

    static FriendEntry fromJson(const Json& value);
};
