/*
 * Accepts WebSocket connections on "/gateway", keeps one Connection per socket in a map keyed by
 * the raw socket pointer, and sends each text frame through onText. There a heartbeat rearms the
 * connection's silence timer, IDENTIFY binds it to a user and device, and only identified
 * connections reach dispatch, which passes chat, typing, status and voice frames on to
 * gateway_frames or the voice signalling. onGone is the shared teardown path: it removes the
 * entry, schedules the socket's deletion, ends any voice state and lowers the user's
 * live-connection count, announcing presence when that count reaches zero. Voice requests carrying
 * a reqId run as detached coroutines that answer on the same socket if it is still there.
 */
#include "gateway_hub.h"

#include "credentials.h"
#include "gateway_frames.h"
#include "service_context.h"
#include "voice_signalling.h"

#include "core/async.h"

#include <QWebSocketProtocol>

namespace {

// Shared by a refused IDENTIFY and by closeUser, so a client gets the same close code for bad
// credentials and for a sign-out.
constexpr auto kAuthRefused = QWebSocketProtocol::CloseCode(4003);

// Non-numeric parts become 0 through toInt, and short versions are padded to three parts: "1.2"
// gives [1,2,0], and "" gives [0,0,0].
QList<int> versionParts(const QString& v) {
    QList<int> out;
    for (const QString& p : v.split(QLatin1Char('.'))) out << p.toInt();
    while (out.size() < 3) out << 0;
    return out;
}

// The first differing part decides, so "1.10.0" is not older than "1.9.0" (10 > 9), and "1.2"
// equals "1.2.0". The loop pads the shorter list with zeros, so versions with more than three
// parts also compare.
bool olderThan(const QString& version, const QString& latest) {
    const QList<int> a = versionParts(version), b = versionParts(latest);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const int x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y;
    }
    return false;
}

}  // namespace

GatewayHub::GatewayHub(ServiceContext& context, QObject* parent) : QObject(parent), _ctx(context) {}

// Signals are disconnected before abort so a disconnected signal cannot reach onGone, which erases
// entries from the map this loop is walking.
GatewayHub::~GatewayHub() {
    for (auto& [socket, c] : _connections) {
        socket->disconnect(this);
        socket->abort();
    }
}

// Dropping the old signalling's connections stops its events from reaching this hub. Null is
// allowed, and _voice is a QPointer, so it also reads null once the signalling object is
// destroyed.
void GatewayHub::setVoiceSignalling(VoiceSignalling* voice) {
    if (_voice) _voice->disconnect(this);
    _voice = voice;
    if (voice) connect(voice, &VoiceSignalling::event, this, &GatewayHub::onVoiceEvent);
}

// A wrong path is closed with a policy-violation code. Its socket is handed to deleteLater instead
// of being deleted here, and it never enters the map.
void GatewayHub::accept(std::unique_ptr<QWebSocket> socket) {
    QWebSocket* s = socket.get();
    if (s->requestUrl().path() != QLatin1String("/gateway")) {
        s->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
        socket.release()->deleteLater();
        return;
    }
    // The map takes ownership of the socket. The reference stays valid because std::map nodes do
    // not move when other entries are added or erased.
    Connection& c = _connections[s] = Connection{std::move(socket), {}, {}, false, _ctx.model.clock().createTimer()};
    // Both handlers capture the raw pointer and look it up again, so a signal for a socket already
    // removed does nothing.
    connect(s, &QWebSocket::textMessageReceived, this, [this, s](const QString& text) { onText(s, text); });
    connect(s, &QWebSocket::disconnected, this, [this, s] { onGone(s); });
    write(s, Json{{"t", "HELLO"}, {"d", {{"heartbeatIntervalMs", _ctx.options.heartbeatIntervalMs}}}});
    // The timer is armed before any heartbeat, so a client that never sends one is still dropped.
    expectHeartbeat(c);
}

// A real service drops a client that has gone silent; so does this one, so tests can see a client's silent death.
void GatewayHub::expectHeartbeat(Connection& c) {
    QWebSocket* s = c.socket.get();
    // The limit is twice the announced interval: with 30000 ms, a client has 60000 ms between
    // heartbeats.
    c.silence->start(std::chrono::milliseconds(2 * std::int64_t(_ctx.options.heartbeatIntervalMs)), false, [this, s] {
        // Not from inside the timer's own callback: closing destroys the connection and its timer.
        QMetaObject::invokeMethod(
            this, [this, s] { closeSilent(s); }, Qt::QueuedConnection);
    });
}

// The queued call may run after the connection has already gone, so the lookup is repeated. onGone
// runs right away instead of waiting for the disconnected signal.
void GatewayHub::closeSilent(QWebSocket* socket) {
    auto it = _connections.find(socket);
    if (it == _connections.end()) return;
    socket->close(QWebSocketProtocol::CloseCode(kHeartbeatTimeoutCode), QStringLiteral("heartbeat timed out"));
    onGone(socket);
}

void GatewayHub::write(QWebSocket* socket, const Json& frame) {
    socket->sendTextMessage(QString::fromUtf8(json::serialize(frame)));
}

// Every identified connection of each listed user gets the frame, so all of that user's devices
// receive it. dropOutgoing is not consulted here.
void GatewayHub::sendToUsers(const QStringList& userIds, const QString& type, const Json& data) {
    const Json frame{{"t", json::toStd(type)}, {"d", data}};
    for (auto& [socket, c] : _connections)
        if (c.identified && userIds.contains(c.userId)) write(socket, frame);
}

void GatewayHub::sendToDevice(const QString& deviceId, const QString& type, const Json& data) {
    const Json frame{{"t", json::toStd(type)}, {"d", data}};
    // dropOutgoing is asked once per call, before any write. True drops the frame for every
    // connection of that device.
    if (dropOutgoing && dropOutgoing(deviceId, frame)) return;
    for (auto& [socket, c] : _connections)
        if (c.identified && c.deviceId == deviceId) write(socket, frame);
}

void GatewayHub::closeUser(const QString& userId) {
    // Sockets are collected first because onGone erases map entries, and erasing during the loop
    // would invalidate its iterator.
    std::vector<QWebSocket*> doomed;
    for (auto& [socket, c] : _connections)
        if (c.userId == userId) doomed.push_back(socket);
    for (QWebSocket* s : doomed) {
        s->close(kAuthRefused, QStringLiteral("signed out"));
        onGone(s);
    }
}

int GatewayHub::identifiedConnections() const {
    int n = 0;
    for (auto& [socket, c] : _connections) n += c.identified ? 1 : 0;
    return n;
}

// A second call for the same socket ends at the lookup. The Connection is moved out before the
// erase so its socket and timer outlive the map entry. The timer is stopped so no silent close
// gets queued, and the socket's signals are cut so its later disconnected signal does not
// re-enter.
void GatewayHub::onGone(QWebSocket* socket) {
    auto it = _connections.find(socket);
    if (it == _connections.end()) return;
    Connection c = std::move(it->second);
    _connections.erase(it);
    c.silence->stop();
    c.socket->disconnect(this);
    c.socket.release()->deleteLater();
    // An unidentified connection never raised the live count, so it has nothing more to undo.
    if (!c.identified) return;
    leaveVoice(c.userId, c.deviceId);
    int& live = _ctx.model.liveConnections[c.userId];
    // For a user with two devices the count goes 2 to 1 (no announcement), then 1 to 0: the entry
    // is erased and presence is announced, but only if the user still exists.
    if (--live <= 0) {
        _ctx.model.liveConnections.erase(c.userId);
        if (_ctx.model.user(c.userId)) gateway_frames::announcePresence(_ctx, c.userId);
    }
}

// The signalling is told first, then the stored voice state is ended and reported.
void GatewayHub::leaveVoice(const QString& userId, const QString& deviceId) {
    if (_voice) _voice->leave(deviceId);
    gateway_frames::endVoiceState(_ctx, userId, deviceId);
}

// Unparseable text is ignored without a reply. The frame must be an object with a string "t". A
// missing or non-object "d" becomes an empty object, and "reqId" is kept only when it is a string.
void GatewayHub::onText(QWebSocket* socket, const QString& text) {
    auto it = _connections.find(socket);
    if (it == _connections.end()) return;
    Connection& c = it->second;
    Json frame;
    try {
        frame = json::parse(text.toUtf8());
    } catch (const JsonError&) {
        return;
    }
    if (!frame.is_object() || !frame.contains("t") || !frame["t"].is_string()) return;
    const QString type = json::toQString(frame["t"].get<std::string>());
    const Json data = frame.contains("d") && frame["d"].is_object() ? frame["d"] : Json::object();
    std::optional<QString> reqId;
    if (frame.contains("reqId") && frame["reqId"].is_string())
        reqId = json::toQString(frame["reqId"].get<std::string>());

    // Heartbeats count before identification, so an unidentified client is kept alive too.
    if (type == QLatin1String("HEARTBEAT")) {
        expectHeartbeat(c);
        write(socket, Json{{"t", "HEARTBEAT_ACK"}});
        return;
    }
    if (type == QLatin1String("IDENTIFY")) {
        identify(c, data);
        return;
    }
    if (!c.identified) return;  // nothing but a heartbeat counts before identification
    // A JsonError thrown by a handler becomes an "invalid_frame" reply of the same type, echoing
    // reqId when one was sent.
    try {
        dispatch(c, type, data, reqId);
    } catch (const JsonError& e) {
        Json err{{"error", "invalid_frame"}, {"reason", json::toStd(e.message())}};
        Json reply{{"t", json::toStd(type)}, {"d", err}};
        if (reqId) reply["reqId"] = json::toStd(*reqId);
        write(socket, reply);
    }
}

// The version check comes before the token, so an outdated client is told to update whatever its
// credentials. Its connection stays open.
void GatewayHub::identify(Connection& c, const Json& data) {
    QWebSocket* socket = c.socket.get();
    const QString version = json::optString(data, "clientVersion").value_or(QString());
    if (olderThan(version, _ctx.options.latestVersion)) {
        // Without a configured download URL, clients are sent to the service origin followed by
        // "/".
        const QString url =
            _ctx.options.downloadUrl.isEmpty() ? _ctx.origin + QLatin1Char('/') : _ctx.options.downloadUrl;
        write(socket,
              Json{{"t", "VERSION_TOO_OLD"},
                   {"d",
                    {{"latestVersion", json::toStd(_ctx.options.latestVersion)}, {"downloadUrl", json::toStd(url)}}}});
        return;
    }
    const QString token = json::optString(data, "token").value_or(QString());
    // Identification fails when any link is missing (session, device, user) or when the user is
    // banned, the device is revoked, or the token has expired. An expiry exactly equal to now
    // counts as expired.
    auto session = _ctx.model.accessTokens.find(credentials::tokenKey(token));
    const ServiceDevice* device =
        session == _ctx.model.accessTokens.end() ? nullptr : _ctx.model.device(session->second.deviceId);
    ServiceUser* user = device ? _ctx.model.user(device->userId) : nullptr;
    if (!user || user->banned || device->revokedAtMicros || session->second.expiresAtMicros <= _ctx.model.nowMicros()) {
        // Only close is called here. The disconnected signal later runs onGone, which skips the
        // unidentified connection.
        socket->close(kAuthRefused, QStringLiteral("authentication failed"));
        return;
    }
    // Credentials are checked even on a repeated IDENTIFY, so a bad second one still closes the
    // connection, while a valid second one is ignored.
    if (c.identified) return;  // one identification per connection
    c.identified = true;
    c.userId = user->id;
    c.deviceId = device->id;
    // cameOnline is true only when the count goes from 0 to 1, that is, on the user's first
    // identified connection. READY is written before presence is announced.
    const bool cameOnline = ++_ctx.model.liveConnections[user->id] == 1;
    write(socket,
          Json{{"t", "READY"}, {"d", {{"user", _ctx.model.userJson(*user)}, {"deviceId", json::toStd(device->id)}}}});
    if (cameOnline) gateway_frames::announcePresence(_ctx, user->id);
}

// Unknown types are ignored. Other "VOICE_" types are forwarded only when they carry a reqId.
void GatewayHub::dispatch(Connection& c, const QString& type, const Json& data, const std::optional<QString>& reqId) {
    const gateway_frames::Sender from{c.userId, c.deviceId};
    if (type == QLatin1String("MESSAGE_CREATE"))
        gateway_frames::messageCreate(_ctx, from, data);
    else if (type == QLatin1String("TYPING"))
        gateway_frames::typing(_ctx, from, data);
    else if (type == QLatin1String("STATUS_UPDATE"))
        gateway_frames::statusUpdate(_ctx, from, data);
    else if (type == QLatin1String("VOICE_STATE_UPDATE")) {
        // voiceStateUpdate reports true when the device left a call, and only then is the
        // signalling told to drop it.
        if (gateway_frames::voiceStateUpdate(_ctx, from, data) && _voice) _voice->leave(c.deviceId);
    } else if (type == QLatin1String("VOICE_LEAVE")) {
        if (_voice) _voice->leave(c.deviceId);
    } else if (type.startsWith(QLatin1String("VOICE_")) && reqId) {
        // The ids and a QPointer are copied into the coroutine because the Connection may be
        // erased while the request waits.
        detach(voiceRequest(QPointer<QWebSocket>(c.socket.get()), c.deviceId, c.userId, type, data, *reqId));
    }
}

// Every parameter is taken by value so it lives in the coroutine frame across the co_await.
QCoro::Task<> GatewayHub::voiceRequest(QPointer<QWebSocket> socket, QString deviceId, QString userId, QString type,
                                       Json data, QString reqId) {
    // self and socket are checked after the await, because the hub or the socket may be destroyed
    // while the request is pending.
    QPointer<GatewayHub> self(this);
    Json reply;
    // With no signalling installed, the reply carries the reason set through
    // setVoiceUnavailableReason.
    if (!_voice) {
        reply = Json{{"error", "voice_unavailable"}, {"reason", json::toStd(_voiceUnavailableReason)}};
    } else {
        try {
            reply = co_await _voice->request(deviceId, userId, type, data);
        } catch (const AppError& e) {
            reply = Json{{"error", "voice_failed"}, {"reason", json::toStd(e.message())}};
        } catch (const std::exception& e) {
            reply = Json{{"error", "voice_failed"}, {"reason", e.what()}};
        }
    }
    if (!self || !socket) co_return;
    // The reply repeats the request's type and reqId, so the client can match it to its request.
    write(socket, Json{{"t", json::toStd(type)}, {"d", reply}, {"reqId", json::toStd(reqId)}});
}

// Signalling events go to a single device, so dropOutgoing applies to them.
void GatewayHub::onVoiceEvent(QString deviceId, QString type, Json data) {
    sendToDevice(deviceId, type, data);
}
