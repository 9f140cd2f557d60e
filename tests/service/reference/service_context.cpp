/*
 * Helpers that route handlers share: emitTo forwards events to the gateway hub only once one is
 * attached, and userOf turns a missing user into 401.
 */
#include "service_context.h"

#include "gateway_hub.h"
#include "rest_router.h"

void ServiceContext::emitTo(const QStringList& userIds, const char* type, const Json& data) const {
    if (hub) hub->sendToUsers(userIds, QString::fromLatin1(type), data);
}

ServiceUser& ServiceContext::userOf(const QString& userId) const {
    ServiceUser* u = model.user(userId);
    if (!u) throw ServiceError(401, "unauthorized");
    return *u;
}
