/*
 * Registers two signed-in key routes: one lists a user's active devices, and one hands out a
 * single device's key bundle, using up one one-time pre-key for each fetch.
 */
#include "rest_router.h"
#include "service_context.h"
#include "service_routes.h"

void addKeyRoutes(RestRouter& r, ServiceContext& ctx) {
    using A = RestRouter::Access;
    ServiceModel& m = ctx.model;

    // An unknown user gives 404. A known user whose devices are all revoked gives an empty list.
    r.add("GET", "/keys/devices/{}", A::SignedIn, [&](RestRequest& q) {
        if (!m.user(q.params[0])) throw ServiceError(404, "user_not_found");
        Json list = Json::array();
        for (auto& [id, d] : m.devices)
            if (d.userId == q.params[0] && !d.revokedAtMicros) list.push_back(m.deviceJson(d));
        return RestReply::json(Json{{"devices", std::move(list)}});
    });

    // params[0] is the user and params[1] the device. A device of another user is answered with
    // the same 404 as a missing one.
    r.add("GET", "/keys/bundle/{}/{}", A::SignedIn, [&](RestRequest& q) {
        ServiceDevice* d = m.device(q.params[1]);
        if (!d || d->userId != q.params[0] || d->revokedAtMicros) throw ServiceError(404, "device_not_found");
        // The bundle stays null once the device's one-time keys run out.
        Json oneTime = nullptr;
        if (!d->oneTimePreKeys.empty()) {
            // Each one-time key goes to one requester only; afterwards the bundle carries the next or none.
            oneTime = d->oneTimePreKeys.front();
            d->oneTimePreKeys.pop_front();
        }
        return RestReply::json(Json{{"identityKeyPublic", json::toStd(d->identityKeyPublic)},
                                    {"registrationId", d->registrationId},
                                    {"signedPreKeyId", d->signedPreKeyId},
                                    {"signedPreKeyPublic", json::toStd(d->signedPreKeyPublic)},
                                    {"signedPreKeySignature", json::toStd(d->signedPreKeySignature)},
                                    {"oneTimePreKey", oneTime}});
    });
}
