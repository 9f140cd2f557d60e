#pragma once
// What a test or the run command can set about a reference service instance.

#include <QString>
#include <QStringList>

#include <cstdint>

class Clock;

struct ReferenceServiceOptions {
    quint16 port = 0;  // 0: an ephemeral port
    // Clients identifying with an older version get "VERSION_TOO_OLD" with these two values.
    QString latestVersion = QStringLiteral("1.0.0");
    QString downloadUrl;  // empty: the service's own web page
    int heartbeatIntervalMs = 30000;
    std::int64_t accessTokenTtlSeconds = 900;
    std::int64_t refreshTokenTtlSeconds = 30 * 24 * 3600;
    // Accounts registered under these user names get the role "ADMIN".
    QStringList adminUsernames;
    int maxFailedLogins = 5;
    std::int64_t lockoutSeconds = 900;
    Clock* clock = nullptr;  // none: the system clock
};
