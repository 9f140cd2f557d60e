// Session and start-up: restoring a stored sign-in, signing in and out, the gateway connection with its handlers,
// the push token and the loads every new session runs.

#include "state/app_state.h"

#include "core/app_notifications.h"
#include "core/async.h"
#include "core/preferences.h"
#include "core/release.h"
#include "core/secure_storage.h"
#include "core/storage_keys.h"

#include <qalmora/endpoints.h>

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <exception>

using namespace std::chrono_literals;

namespace {
constexpr auto kStartLoadLimit = 20s;

QCoro::Task<QString> storedAccessToken() {
    auto token = co_await SecureStorage::read(storage_keys::accessToken);
    co_return token.value_or(QString());
}

// A coroutine of its own (not a capturing lambda), so the guard lives in the frame while the refresh runs.
QCoro::Task<bool> refreshForGateway(QPointer<AppState> self) {
    if (!self) co_return false;
    co_return co_await self->api._tryRefresh();
}

QCoro::Task<Json> fetchKeyBundle(ApiClient* api, QString userId, QString deviceId) {
    ApiResponse reply = co_await api->keyBundle(userId, deviceId);
    co_return reply.body;
}

bool isUnauthorized(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return e.status == 401;
    } catch (...) {
        return false;
    }
}
}  // namespace

// Everything a sign-in reply must carry, checked before any of it is stored or shown.
struct AppState::CheckedSession {
    AppUser user;
    QString accessToken;
    QString refreshToken;
    QString deviceId;
};

AppState::AppState(QObject* parent)
    : AppState(QString::fromUtf8(endpoints::kRestBase), QString::fromUtf8(endpoints::kGatewayUrl), Clock::system(),
               parent) {}

AppState::AppState(const QString& restBaseUrl, const QString& gatewayUrl, Clock& clock, QObject* parent)
    : ChangeNotifier(parent),
      api(restBaseUrl, clock),
      e2ee([this](QString userId, QString deviceId) { return fetchKeyBundle(&api, userId, deviceId); }),
      _clock(clock),
      _gatewayUrl(gatewayUrl) {
    // The service refused the stored refresh token while the client runs: the session is over, the same way out as
    // a session refused at start. Not inside the request that learnt it.
    api.onRefreshRefused = [this] {
        if (bootstrapping || !currentUser || _sessionRefused) return;
        _sessionRefused = true;
        QTimer::singleShot(0, this, [this, epoch = _sessionEpoch] {
            if (currentUser && epoch == _sessionEpoch) detach(_forceLocalLogout(std::nullopt));
        });
    };
}

AppState::~AppState() {
    // A voice client may still hold the gateway; it must not reconnect for a state that is gone.
    _closeGateway();
}

QCoro::Task<> AppState::bootstrap() {
    QPointer self(this);
    std::optional<QString> token, user, device;
    try {
        token = co_await SecureStorage::read(storage_keys::accessToken);
        if (!self) co_return;
        user = co_await SecureStorage::read(storage_keys::currentUser);
        if (!self) co_return;
        device = co_await SecureStorage::read(storage_keys::deviceId);
        if (!self) co_return;
    } catch (...) {
        // An unreadable store counts as no stored sign-in: the spinner must end either way.
        token.reset();
    }

    std::optional<AppUser> restored;
    if (token && user && device) {
        try {
            const Json stored = json::parse(user->toUtf8());
            if (stored.is_object()) restored = AppUser::fromJson(stored);
        } catch (...) {
            // A record that cannot be read is no stored sign-in; nothing is wiped.
        }
    }

    if (restored) {
        currentUser = std::move(*restored);
        deviceId = *device;
        std::exception_ptr failure;
        try {
            co_await e2ee.initStores(kDeviceName);
            if (!self) co_return;
            co_await _connectGateway();
            if (!self) co_return;
            co_await withTimeout(_loadAll(), kStartLoadLimit, _clock);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure && isUnauthorized(failure)) {
            // The service refused the tokens even after a refresh: this session is over for good.
            co_await _wipeSession();
            if (!self) co_return;
            sessionEndedByService = true;
        }
    }

    bootstrapping = false;
    notifyListeners();
}

QCoro::Task<> AppState::_loadAll() {
    std::vector<QCoro::Task<>> loads;
    loads.push_back(refreshServers());
    loads.push_back(refreshMe());
    loads.push_back(refreshFriends());
    loads.push_back(_loadDrafts());
    co_await whenAll(std::move(loads));
}

QCoro::Task<> AppState::login(QString username, QString tag, QString password, std::optional<QString> totpCode) {
    QPointer self(this);
    // This attempt's session: a sign-out or a later attempt ends it, and its reply then stores nothing.
    const auto epoch = ++_sessionEpoch;
    if (!pendingDevicePayload) {
        Json payload = co_await e2ee.initAndBuildRegistrationPayload(kDeviceName);
        if (!self || epoch != _sessionEpoch) co_return;
        pendingDevicePayload = std::move(payload);
    }
    Json body = Json::object();
    body["username"] = json::str(username);
    body["tag"] = json::str(tag);
    body["password"] = json::str(password);
    if (totpCode) body["totpCode"] = json::str(*totpCode);
    body["device"] = *pendingDevicePayload;

    ApiResponse reply = co_await api.login(std::move(body));
    if (!self || epoch != _sessionEpoch) co_return;
    const Json& replyBody = json::requireObject(reply.body, "sign-in reply");
    // A reply that lacks part of the session is a failed sign-in: the registration stays for the next attempt.
    CheckedSession session = _checkSession(replyBody, json::optString(replyBody, "deviceId"));
    pendingDevicePayload.reset();
    co_await _storeSession(std::move(session), epoch);
}

QCoro::Task<> AppState::registerUser(QString username, QString password) {
    QPointer self(this);
    const auto epoch = ++_sessionEpoch;
    Json payload = co_await e2ee.initAndBuildRegistrationPayload(kDeviceName);
    if (!self || epoch != _sessionEpoch) co_return;
    Json body = Json::object();
    body["username"] = json::str(username);
    body["password"] = json::str(password);
    body["device"] = std::move(payload);

    ApiResponse reply = co_await api.registerUser(std::move(body));
    if (!self || epoch != _sessionEpoch) co_return;
    CheckedSession session = _checkSession(json::requireObject(reply.body, "registration reply"), std::nullopt);
    // This device is registered now; an older sign-in payload describes keys the service will never hand out.
    pendingDevicePayload.reset();
    co_await _storeSession(std::move(session), epoch);
}

QCoro::Task<> AppState::_persistAuth(Json reply, std::optional<QString> deviceIdOverride) {
    CheckedSession session = _checkSession(json::requireObject(reply, "sign-in reply"), deviceIdOverride);
    co_await _storeSession(std::move(session), _sessionEpoch);
}

AppState::CheckedSession AppState::_checkSession(const Json& reply, const std::optional<QString>& deviceIdOverride) {
    CheckedSession session{AppUser::fromJson(json::requireObjectAt(reply, "user")),
                           json::requireString(reply, "accessToken"), json::requireString(reply, "refreshToken"),
                           QString()};
    if (deviceIdOverride) {
        session.deviceId = *deviceIdOverride;
    } else {
        session.deviceId = json::requireString(json::requireObjectAt(reply, "device"), "id");
    }
    return session;
}

QCoro::Task<> AppState::_storeSession(CheckedSession session, std::uint64_t epoch) {
    QPointer self(this);
    if (epoch != _sessionEpoch) co_return;
    Json stored = Json::object();
    stored["id"] = json::str(session.user.id);
    stored["username"] = json::str(session.user.username);
    stored["tag"] = json::str(session.user.tag);
    const std::pair<QString, QString> entries[] = {
        {storage_keys::accessToken, session.accessToken},
        {storage_keys::refreshToken, session.refreshToken},
        {storage_keys::currentUser, QString::fromUtf8(json::serialize(stored))},
        {storage_keys::deviceId, session.deviceId},
    };

    std::exception_ptr failure;
    bool superseded = false;
    try {
        for (const auto& [key, value] : entries) {
            co_await SecureStorage::write(key, value);
            // Signed out, or another attempt began, while this one was storing: the rest is not written.
            if (!self || epoch != _sessionEpoch) {
                superseded = true;
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure || superseded) {
        // Half a session on disk would sign in at the next start with a record nobody confirmed: take back what this
        // attempt wrote and nobody has replaced since.
        for (const auto& [key, value] : entries) {
            try {
                const std::optional<QString> now = co_await SecureStorage::read(key);
                if (now == value) co_await SecureStorage::remove(key);
            } catch (...) {
            }
        }
        if (failure) std::rethrow_exception(failure);
        co_return;
    }

    currentUser = std::move(session.user);
    deviceId = session.deviceId;
    // This sign-in registered a device that no cached list of the account knows yet.
    deviceListCache.erase(currentUser->id);
    co_await _connectGateway();
    if (!self) co_return;

    try {
        co_await _loadAll();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Also after a failed load, so the router learns of the new session even when no load got through.
    notifyListeners();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> AppState::logout() {
    QPointer self(this);
    try {
        auto refreshToken = co_await SecureStorage::read(storage_keys::refreshToken);
        if (!self) co_return;
        if (refreshToken) co_await api.logout(*refreshToken);
    } catch (...) {
        // Signing out on the service is a courtesy; the local wipe runs regardless.
    }
    if (!self) co_return;
    const std::exception_ptr failure = (co_await _wipeSession()).failure;
    if (!self) co_return;
    // Asked for: nothing to explain on the sign-in screen.
    sessionEndedByService = false;
    notifyListeners();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> AppState::_forceLocalLogout(std::optional<QString> reason) {
    QPointer self(this);
    const std::exception_ptr failure = (co_await _wipeSession()).failure;
    if (!self) co_return;
    // A ban shows its reason; every other way the service ends a session says that it ended.
    sessionEndedByService = !reason;
    forcedLogoutReason = std::move(reason);
    notifyListeners();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<AppState::WipeOutcome> AppState::_wipeSession() {
    QPointer self(this);
    _closeGateway();
    std::exception_ptr failure;
    try {
        co_await SecureStorage::deleteAll();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) _clearAccountState();
    co_return WipeOutcome{failure};
}

void AppState::_clearAccountState() {
    ++_sessionEpoch;
    currentUser.reset();
    deviceId.reset();
    servers.clear();
    friends.clear();
    dmChannels.clear();
    messagesByChannel.clear();
    membersByServer.clear();
    voiceStatesByChannel.clear();
    presence.clear();
    typingByChannel.clear();
    for (auto& entry : typingTimers) entry.second->stop();
    typingTimers.clear();
    lastReadAt.clear();
    lastMessageAt.clear();
    unreadByChannel.clear();
    deviceListCache.clear();
    ringingCalls.clear();
    dmPeerByChannel.clear();
    // Its private keys went with the wiped store; sending it would register keys nobody holds.
    pendingDevicePayload.reset();
    rolesByServer.clear();
    chosenStatus.reset();
    _sessionRefused = false;
    _heldUpdates.clear();
    // Drafts are the account's too, kept or waiting to be saved: every way out drops them.
    if (draftSaveTimer) draftSaveTimer->stop();
    drafts.clear();
    Preferences::remove(preference_keys::drafts);
}

void AppState::_closeGateway() {
    if (gateway) gateway->close();
}

QCoro::Task<> AppState::_connectGateway() {
    _closeGateway();
    detach(_registerPushToken());
    QPointer self(this);
    // Deleted from the event loop, never from inside one of its own callbacks.
    std::shared_ptr<GatewayClient> client(
        new GatewayClient([] { return storedAccessToken(); }, [self] { return refreshForGateway(self); }, _gatewayUrl,
                          _clock),
        [](GatewayClient* old) { old->deleteLater(); });
    gateway = client;
    // A new connection starts without the user's pick: it goes again once the service has said "READY".
    QObject::connect(client.get(), &GatewayClient::readyEvents, this, [this, raw = client.get()] {
        if (!chosenStatus || gateway.get() != raw) return;
        Json data = Json::object();
        data["status"] = json::str(*chosenStatus);
        raw->send(QStringLiteral("STATUS_UPDATE"), std::move(data));
    });
    _registerHandlers(*client);
    // The top bar tells whether the gateway is connected.
    QObject::connect(client.get(), &GatewayClient::connectedChanged, this,
                     [this] { notifyListeners(Change::Connection); });
    client->connect();
    co_return;
}

void AppState::_registerHandlers(GatewayClient& client) {
    QPointer self(this);
    // A handler that meets data it cannot read stops there; the next event is handled normally.
    auto sync = [self](void (AppState::*handler)(const Json&)) {
        return [self, handler](const Json& data) {
            if (!self) return;
            try {
                ((*self).*handler)(data);
            } catch (const std::exception&) {
            }
        };
    };
    auto async = [self](QCoro::Task<> (AppState::*handler)(Json)) {
        return [self, handler](const Json& data) {
            if (self) detach(((*self).*handler)(data));
        };
    };
    auto start = [self](QCoro::Task<> (AppState::*load)()) {
        return [self, load](const Json&) {
            if (self) detach(((*self).*load)());
        };
    };

    client.on(QStringLiteral("VERSION_TOO_OLD"), sync(&AppState::_onVersionTooOld));
    client.on(QStringLiteral("MESSAGE_CREATE"), async(&AppState::_onMessageCreate));
    client.on(QStringLiteral("MESSAGE_UPDATE"), async(&AppState::_onMessageUpdate));
    client.on(QStringLiteral("MESSAGE_DELETE"), sync(&AppState::_onMessageDelete));
    client.on(QStringLiteral("REACTION_ADD"), [self](const Json& data) {
        if (!self) return;
        try {
            self->_onReaction(data, true);
        } catch (const std::exception&) {
        }
    });
    client.on(QStringLiteral("REACTION_REMOVE"), [self](const Json& data) {
        if (!self) return;
        try {
            self->_onReaction(data, false);
        } catch (const std::exception&) {
        }
    });
    client.on(QStringLiteral("TYPING"), sync(&AppState::_onTyping));
    client.on(QStringLiteral("PRESENCE_UPDATE"), sync(&AppState::_onPresenceUpdate));
    client.on(QStringLiteral("VOICE_STATE_UPDATE"), sync(&AppState::_onVoiceStateUpdate));
    client.on(QStringLiteral("VOICE_STATE_LEFT"), sync(&AppState::_onVoiceStateLeft));
    client.on(QStringLiteral("FRIEND_REQUEST"), start(&AppState::refreshFriends));
    client.on(QStringLiteral("FRIEND_ACCEPTED"), start(&AppState::refreshFriends));
    client.on(QStringLiteral("FRIEND_REMOVED"), start(&AppState::refreshFriends));
    client.on(QStringLiteral("BADGE_GRANTED"), start(&AppState::refreshMe));
    client.on(QStringLiteral("PROFILE_UPDATE"), sync(&AppState::_onProfileUpdate));
    client.on(QStringLiteral("CHANNEL_CREATE"), start(&AppState::refreshServers));
    client.on(QStringLiteral("CHANNEL_UPDATE"), start(&AppState::refreshServers));
    client.on(QStringLiteral("MEMBER_JOIN"), sync(&AppState::_onMemberJoin));
    client.on(QStringLiteral("MEMBER_KICKED"), start(&AppState::refreshServers));
    client.on(QStringLiteral("SERVER_UPDATE"), start(&AppState::refreshServers));
    client.on(QStringLiteral("SERVER_DELETE"), start(&AppState::refreshServers));
    client.on(QStringLiteral("KICKED_FROM_SERVER"), start(&AppState::refreshServers));
    client.on(QStringLiteral("ROLE_CREATE"), sync(&AppState::_onRoleChange));
    client.on(QStringLiteral("ROLE_UPDATE"), sync(&AppState::_onRoleChange));
    client.on(QStringLiteral("ROLE_DELETE"), sync(&AppState::_onRoleDelete));
    client.on(QStringLiteral("MEMBER_UPDATE"), sync(&AppState::_onMemberUpdate));
    client.on(QStringLiteral("BANNED"), [self](const Json& data) {
        if (!self) return;
        try {
            auto reason = json::optString(data, "reason");
            detach(self->_forceLocalLogout(reason.value_or(kDefaultBanReason)));
        } catch (const std::exception&) {
        }
    });
    client.on(QStringLiteral("FORCE_LOGOUT"), [self](const Json&) {
        if (self) detach(self->_forceLocalLogout(std::nullopt));
    });
    // Messages that came while the connection was down reach the open channels by loading their history again.
    client.on(QStringLiteral("READY"), [self](const Json&) {
        if (!self) return;
        QStringList shown;
        for (const auto& entry : self->_shownChannels) shown.append(entry.first);
        for (const QString& channelId : shown) detach(self->loadHistory(channelId));
    });
}

QCoro::Task<> AppState::_registerPushToken() {
    QPointer self(this);
    try {
        auto token = co_await AppNotifications::fcmToken();
        if (!self) co_return;
        if (token) co_await _sendPushToken(*token);
        if (!self) co_return;
    } catch (...) {
    }
    if (tokenRefreshSubscribed) co_return;
    // Set before trying: the subscription is attempted once per run, and on this platform it cannot succeed.
    tokenRefreshSubscribed = true;
    try {
        // Nothing would come of a token here: this platform registers none, and the stream cannot be had.
        (void)AppNotifications::onTokenRefresh();
    } catch (...) {
    }
}

QCoro::Task<> AppState::_sendPushToken(QString token) {
    try {
        co_await api.registerFcmToken(token);
    } catch (...) {
    }
}

QCoro::Task<> AppState::refreshServers() {
    QPointer self(this);
    const auto epoch = _sessionEpoch;
    ApiResponse reply = co_await api.myServers();
    if (!self || epoch != _sessionEpoch) co_return;
    std::vector<ServerModel> next = json::objectList<ServerModel>(reply.body, &ServerModel::fromJson);
    // The list before and the reply it came from go on a pool thread: with thousands of servers, letting go of them
    // here was most of the turn.
    std::swap(servers, next);
    releaseOffThread(std::move(next), false);
    releaseOffThread(std::move(reply.body), false);
    notifyListeners(Change::Servers);
}

QCoro::Task<> AppState::refreshMe() {
    QPointer self(this);
    const auto epoch = _sessionEpoch;
    ApiResponse reply = co_await api.me();
    if (!self || epoch != _sessionEpoch) co_return;
    currentUser = AppUser::fromJson(json::requireObject(reply.body, "user"));
    notifyListeners(Change::CurrentUser);
}

QCoro::Task<> AppState::refreshFriends() {
    QPointer self(this);
    const auto epoch = _sessionEpoch;
    ApiResponse reply = co_await api.friends();
    if (!self || epoch != _sessionEpoch) co_return;
    friends = json::objectList<FriendEntry>(reply.body, &FriendEntry::fromJson);
    for (const FriendEntry& entry : friends) presence[entry.user.id] = entry.user.status;
    notifyListeners(ChangeFlags(Change::Friends) | Change::Presence);
}

QCoro::Task<> AppState::_loadDrafts() {
    const auto text = Preferences::getString(preference_keys::drafts);
    if (!text) co_return;
    try {
        const Json stored = json::parse(text->toUtf8());
        if (!stored.is_object()) co_return;
        for (const auto& [key, value] : stored.items()) {
            if (!value.is_string()) co_return;
        }
        for (const auto& [key, value] : stored.items()) {
            drafts[json::toQString(key)] = json::toQString(value.get<std::string>());
        }
    } catch (...) {
        // A damaged preference adds nothing.
    }
}
