#pragma once
// Push tokens and notifications. This desktop platform has no push client and shows no notifications: there is never
// a token, the token stream cannot be obtained, and the hooks do nothing. The application state calls them anyway,
// so another platform only has to fill them in.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <optional>

// The push client's stream of new tokens.
class PushTokenStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void tokenRefreshed(const QString& token);
};

class AppNotifications {
public:
    // Completes at once with no token.
    static QCoro::Task<std::optional<QString>> fcmToken();
    // Fails with AppError: no push client is ever initialised here.
    static PushTokenStream& onTokenRefresh();
    // For a message from someone else while the application is in the background.
    static void notifyMessage(std::size_t notificationId, const std::optional<QString>& authorName);
    // For a newly ringing direct call while the application is in the background.
    static void notifyIncomingCall(std::size_t notificationId, const std::optional<QString>& callerName);
};
