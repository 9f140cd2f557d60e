/*
 * Desktop stubs for push messaging: no token is ever returned, asking for the token stream throws
 * AppError, and both notification hooks ignore their arguments.
 */
#include "core/app_notifications.h"

#include "core/errors.h"

QCoro::Task<std::optional<QString>> AppNotifications::fcmToken() {
    co_return std::nullopt;
}

PushTokenStream& AppNotifications::onTokenRefresh() {
    throw AppError("push messaging is not available on this platform");
}

void AppNotifications::notifyMessage(std::size_t, const std::optional<QString>&) {}

void AppNotifications::notifyIncomingCall(std::size_t, const std::optional<QString>&) {}
