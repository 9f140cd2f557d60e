#pragma once
// The client's only door to the service's REST interface: one operation per route, each giving the raw response
// (status and decoded JSON body). Every request carries the stored access token; a 401 triggers one token refresh,
// shared by every client of the service in the process (they share the stored pair), then a single retry.
//
// Failures: a reply with a status outside 200..299 throws ApiError (status and decoded body); no reply at all
// (refused, name resolution, TLS, time-out) throws NetworkError; a path value "." or ".." throws InvalidPathValue
// before anything is sent. Time-outs: 10 s until the connection is up, then 30 s without progress while sending or
// receiving, and 70 s for the whole request however it progresses. The error step below says what a 401 becomes.

#include "core/api_types.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qalmora/endpoints.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// A value that cannot be one path segment ("." or ".."); nothing was sent.
class InvalidPathValue : public AppError {
    using AppError::AppError;
};

class ApiClient : public QObject {
    Q_OBJECT
public:
    explicit ApiClient(QString baseUrl = QString::fromUtf8(endpoints::kRestBase), Clock& clock = Clock::system(),
                       QObject* parent = nullptr);
    ~ApiClient() override;

    // The longest any request may take from start to end: the connect and the two transfer time-outs together.
    static constexpr std::chrono::milliseconds kRequestDeadline{70'000};

    // The service's REST base address; every route is appended to it.
    const QString baseUrl;

    // Authentication. The sign-in bodies are built by the caller and sent unchanged.
    QCoro::Task<ApiResponse> login(Json body);
    // The route POST /auth/register ("register" is a C++ keyword).
    QCoro::Task<ApiResponse> registerUser(Json body);
    QCoro::Task<ApiResponse> logout(QString refreshToken);
    QCoro::Task<ApiResponse> setupTotp();
    QCoro::Task<ApiResponse> enableTotp(QString code);
    QCoro::Task<ApiResponse> disableTotp(QString password);

    // Users, themes, badges, push token.
    QCoro::Task<ApiResponse> me();
    QCoro::Task<ApiResponse> updateMe(Json body);
    QCoro::Task<ApiResponse> userById(QString userId);
    QCoro::Task<ApiResponse> uploadAvatar(QByteArray bytes, QString fileName);
    QCoro::Task<ApiResponse> myActiveTheme();
    QCoro::Task<ApiResponse> saveActiveTheme(Json tokens);
    QCoro::Task<ApiResponse> saveTheme(QString name, Json tokens);
    QCoro::Task<ApiResponse> registerFcmToken(QString token);
    QCoro::Task<ApiResponse> badgeCatalog();

    // Servers, members, roles, channels, invites, voice states.
    QCoro::Task<ApiResponse> myServers();
    QCoro::Task<ApiResponse> createServer(QString name);
    // Sends the new name with "iconUrl": null.
    QCoro::Task<ApiResponse> updateServer(QString serverId, QString name);
    QCoro::Task<ApiResponse> deleteServer(QString serverId);
    QCoro::Task<ApiResponse> uploadServerIcon(QString serverId, QByteArray bytes, QString fileName);
    QCoro::Task<ApiResponse> serverMembers(QString serverId);
    QCoro::Task<ApiResponse> kickMember(QString serverId, QString userId);
    QCoro::Task<ApiResponse> setMemberRoles(QString serverId, QString userId, QStringList roleIds);
    QCoro::Task<ApiResponse> roles(QString serverId);
    // Always creates "nowa-rola" with the colour 10070715.
    QCoro::Task<ApiResponse> createRole(QString serverId);
    QCoro::Task<ApiResponse> updateRole(QString serverId, QString roleId, Json body);
    QCoro::Task<ApiResponse> deleteRole(QString serverId, QString roleId);
    // `type` is "TEXT", "VOICE" or "CATEGORY"; no parent sends "parentId": null.
    QCoro::Task<ApiResponse> createChannel(QString serverId, QString name, QString type,
                                           std::optional<QString> parentId);
    // No parent moves the channel to the top level.
    QCoro::Task<ApiResponse> moveChannel(QString serverId, QString channelId, std::optional<QString> parentId);
    QCoro::Task<ApiResponse> voiceStates(QString serverId);
    QCoro::Task<ApiResponse> listInvites(QString serverId);
    // Both limits are always sent, null for none: createInvite(id, {.maxUses = 5, .expiresInHours = 24}).
    struct InviteLimits {
        std::optional<std::int64_t> maxUses;
        std::optional<std::int64_t> expiresInHours;
    };
    QCoro::Task<ApiResponse> createInvite(QString serverId, InviteLimits limits);
    QCoro::Task<ApiResponse> revokeInvite(QString inviteId);
    // `code` is what the user typed; it always stays one path segment.
    QCoro::Task<ApiResponse> joinInvite(QString code);

    // Messages, reactions, direct messages, friends, keys.
    QCoro::Task<ApiResponse> messageHistory(QString channelId);
    QCoro::Task<ApiResponse> channelReactions(QString channelId);
    QCoro::Task<ApiResponse> channelVoiceStates(QString channelId);
    // `ciphers` is the list of per-device entries.
    QCoro::Task<ApiResponse> editMessage(QString messageId, Json ciphers);
    QCoro::Task<ApiResponse> deleteMessage(QString messageId);
    QCoro::Task<ApiResponse> addReaction(QString messageId, QString emoji);
    QCoro::Task<ApiResponse> removeReaction(QString messageId, QString emoji);
    QCoro::Task<ApiResponse> openDm(QString userId);
    QCoro::Task<ApiResponse> friends();
    QCoro::Task<ApiResponse> sendFriendRequest(QString username, QString tag);
    QCoro::Task<ApiResponse> acceptFriendRequest(QString friendshipId);
    QCoro::Task<ApiResponse> removeFriendship(QString friendshipId);
    QCoro::Task<ApiResponse> keyBundle(QString userId, QString deviceId);
    QCoro::Task<ApiResponse> devicesFor(QString userId);

    // Administration.
    QCoro::Task<ApiResponse> adminSearchUsers(QString query);
    QCoro::Task<ApiResponse> adminUserDetail(QString userId);
    QCoro::Task<ApiResponse> adminSetTag(QString userId, QString tag);
    QCoro::Task<ApiResponse> adminEditProfile(QString userId, Json body);
    QCoro::Task<ApiResponse> adminGrantBadge(QString userId, QString badgeId);
    QCoro::Task<ApiResponse> adminRevokeBadge(QString userId, QString badgeId);
    QCoro::Task<ApiResponse> adminCreateBadge(Json body);
    QCoro::Task<ApiResponse> adminForceLogout(QString userId);
    QCoro::Task<ApiResponse> adminBanUser(QString userId, std::optional<QString> reason);
    QCoro::Task<ApiResponse> adminUnbanUser(QString userId);
    QCoro::Task<ApiResponse> adminSetPremium(QString userId, bool isPremium);
    // `role` is "ADMIN" or "USER".
    QCoro::Task<ApiResponse> adminSetRole(QString userId, QString role);

    // Renews the stored tokens; true when the stored pair is a newer one than before, renewed by this refresh or,
    // meanwhile, by another client. The refresh is one per process and service address: every client of the same
    // service that meets a 401 while it runs shares it, as all of them read and write the one stored pair. Also
    // the gateway's authentication-failure callback.
    QCoro::Task<bool> _tryRefresh();
    // Told when the service refuses the refresh token that is still stored (the session is over for good); not when
    // the service cannot be reached, when another client renewed the pair meanwhile, or when the session the
    // refresh started in has ended since.
    std::function<void()> onRefreshRefused;

    // The MIME type that a file name's extension names, application/octet-stream for any other.
    static QString mimeTypeFor(const QString& fileName);
    // `value` percent-encoded as exactly one path segment: only unreserved characters stay as they are.
    // "." and ".." come out in a form that send() refuses.
    static QByteArray segment(const QString& value);

    struct Request;

private:
    // How a refresh ended, for every request that waited for it.
    enum class RefreshVerdict {
        renewed,      // a newer pair is stored: send the request once more
        refused,      // the service refused the refresh token that is still stored
        noToken,      // nothing to refresh with (signed out)
        ended,        // the session the refresh started in ended meanwhile; nothing was written
        unreachable,  // no reply: a network failure, not a refusal
        failed,       // another status or an unusable reply
    };
    struct RefreshOutcome {
        RefreshVerdict verdict = RefreshVerdict::failed;
        std::exception_ptr failure;  // unreachable and failed: what went wrong
        std::uint64_t run = 0;       // which refresh of the process this was
    };
    // The one refresh of this process for `baseUrl`.
    static InFlight<RefreshOutcome>& _sharedRefresh(const QString& baseUrl);
    QCoro::Task<RefreshOutcome> _refresh();
    QCoro::Task<RefreshOutcome> _doRefresh();
    QCoro::Task<ApiResponse> _call(Request request);
    // `sentToken`, when given, learns the access token the request carried (none: no header).
    QCoro::Task<ApiResponse> _send(const Request& request, std::optional<QString>* sentToken = nullptr);

    Clock& _clock;
    QNetworkAccessManager* _httpClient;
    // The refresh whose refusal this client told last: every request that waited for it learns it, the owner once.
    std::uint64_t _refusalTold = 0;
};
