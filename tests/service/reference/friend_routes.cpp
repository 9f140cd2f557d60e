/*
 * Registers the friendship endpoints. A friendship is a single record keyed by id, holding a
 * requester, an addressee and an accepted flag. A request creates the record as pending, accepting
 * sets the flag, and deleting removes the record whether it is pending or accepted. Each change is
 * pushed to both parties through ctx.emitTo, and the addressee's friendRequestPolicy decides
 * whether a request may be made at all.
 */
#include "rest_router.h"
#include "service_context.h"
#include "service_routes.h"

namespace {

// True when the two users share at least one accepted friend, found by checking each of b's
// friends against a's list.
bool shareAFriend(const ServiceModel& m, const QString& a, const QString& b) {
    const QStringList fa = m.acceptedFriendIds(a);
    for (const QString& f : m.acceptedFriendIds(b))
        if (fa.contains(f)) return true;
    return false;
}

Json friendshipData(const ServiceFriendship& f) {
    return Json{{"friendshipId", json::toStd(f.id)},
                {"requesterId", json::toStd(f.requesterId)},
                {"addresseeId", json::toStd(f.addresseeId)}};
}

}  // namespace

void addFriendRoutes(RestRouter& r, ServiceContext& ctx) {
    using A = RestRouter::Access;
    ServiceModel& m = ctx.model;

    r.add("GET", "/friends", A::SignedIn, [&](RestRequest& q) {
        Json out = Json::array();
        for (auto& [id, f] : m.friendships) {
            const bool outgoing = f.requesterId == q.userId;
            // Only friendships the caller is part of are listed. The direction field says whether
            // the caller sent the request or received it.
            if (!outgoing && f.addresseeId != q.userId) continue;
            const ServiceUser* other = m.user(outgoing ? f.addresseeId : f.requesterId);
            // A record whose other user no longer exists is skipped.
            if (!other) continue;
            out.push_back(Json{{"friendshipId", json::toStd(id)},
                               {"status", f.accepted ? "accepted" : "pending"},
                               {"direction", outgoing ? "outgoing" : "incoming"},
                               {"user", m.userJson(*other)}});
        }
        return RestReply::json(out);
    });

    r.add("POST", "/friends/requests", A::SignedIn, [&](RestRequest& q) {
        // Username and tag are trimmed here, unlike at login.
        const QString username = body::text(q.body, "username").trimmed();
        const QString tag = body::text(q.body, "tag").trimmed();
        ServiceUser* target = m.userByHandle(username, tag);
        if (!target) throw ServiceError(404, "user_not_found");
        if (target->id == q.userId) throw ServiceError(400, "cannot_befriend_self");
        // An existing record between the pair gives 409, and the error code says whether that
        // record is accepted or pending.
        if (const ServiceFriendship* f = m.friendshipBetween(q.userId, target->id))
            throw ServiceError(409, f->accepted ? "already_friends" : "request_pending");
        // "nobody" refuses every request and "friends_of_friends" requires a mutual accepted
        // friend. Any other value allows the request.
        if (target->friendRequestPolicy == QLatin1String("nobody")) throw ServiceError(403, "friend_requests_closed");
        if (target->friendRequestPolicy == QLatin1String("friends_of_friends") &&
            !shareAFriend(m, q.userId, target->id))
            throw ServiceError(403, "friends_of_friends_only");
        ServiceFriendship f{m.newId("fr"), q.userId, target->id, false};
        const Json data = friendshipData(f);
        m.friendships[f.id] = f;
        // Both the addressee and the sender are notified.
        ctx.emitTo({target->id, q.userId}, "FRIEND_REQUEST", data);
        return RestReply::json(Json{{"friendshipId", json::toStd(f.id)}}, 201);
    });

    r.add("POST", "/friends/requests/{}/accept", A::SignedIn, [&](RestRequest& q) {
        auto it = m.friendships.find(q.params[0]);
        // A record the caller is not part of is reported as not found, the same as a missing one.
        if (it == m.friendships.end() || (it->second.addresseeId != q.userId && it->second.requesterId != q.userId))
            throw ServiceError(404, "request_not_found");
        ServiceFriendship& f = it->second;
        // Accepting a friendship that is already accepted does nothing, whichever party asks. The
        // addressee check comes after this, so a requester cannot accept their own pending
        // request.
        if (f.accepted) return RestReply::none();
        if (f.addresseeId != q.userId) throw ServiceError(403, "not_addressee");
        f.accepted = true;
        ctx.emitTo({f.requesterId, f.addresseeId}, "FRIEND_ACCEPTED", friendshipData(f));
        return RestReply::none();
    });

    r.add("DELETE", "/friends/requests/{}", A::SignedIn, [&](RestRequest& q) {
        auto it = m.friendships.find(q.params[0]);
        if (it == m.friendships.end() || (it->second.addresseeId != q.userId && it->second.requesterId != q.userId))
            throw ServiceError(404, "request_not_found");
        // The record is copied before erase so the event can still name both parties. Either party
        // may delete, which covers declining, cancelling and unfriending.
        const ServiceFriendship f = it->second;
        m.friendships.erase(it);
        ctx.emitTo({f.requesterId, f.addresseeId}, "FRIEND_REMOVED", friendshipData(f));
        return RestReply::none();
    });
}
