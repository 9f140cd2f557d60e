#include "core/api_client.h"

#include "core/secure_storage.h"
#include "core/secure_transport.h"
#include "core/storage_keys.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <map>

// A request as the error step may need to send it again: the retry rebuilds it from these values.
struct ApiClient::Request {
    QByteArray method;
    QByteArray path;  // already percent-encoded, with its query
    std::optional<Json> body;
    // The two uploads: one file part.
    QByteArray fileField;
    QByteArray fileBytes;
    QString fileName;
    bool isRefresh = false;
};

namespace {

using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 10s;
constexpr int kTransferTimeoutMs = 30'000;

ApiClient::Request get(QByteArray path) {
    return {"GET", std::move(path), std::nullopt, {}, {}, {}, false};
}
ApiClient::Request del(QByteArray path) {
    return {"DELETE", std::move(path), std::nullopt, {}, {}, {}, false};
}
ApiClient::Request post(QByteArray path, std::optional<Json> body = std::nullopt) {
    return {"POST", std::move(path), std::move(body), {}, {}, {}, false};
}
ApiClient::Request patch(QByteArray path, Json body) {
    return {"PATCH", std::move(path), std::move(body), {}, {}, {}, false};
}
ApiClient::Request put(QByteArray path, Json body) {
    return {"PUT", std::move(path), std::move(body), {}, {}, {}, false};
}
ApiClient::Request upload(QByteArray path, QByteArray field, QByteArray bytes, QString fileName) {
    return {"POST", std::move(path), std::nullopt, std::move(field), std::move(bytes), std::move(fileName), false};
}

Json object(std::initializer_list<std::pair<const char*, Json>> entries) {
    Json out = Json::object();
    for (const auto& [key, value] : entries) out[key] = value;
    return out;
}

Json optionalInt(const std::optional<std::int64_t>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Quotes and line breaks in a file name would end the part header early; they are replaced, the rest kept.
QByteArray quotedFileName(const QString& name) {
    QByteArray out = name.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

bool isNetworkLevel(QNetworkReply::NetworkError error) {
    // Codes below 200 are connection and proxy failures; the rest belong to a reply the service did send.
    return error != QNetworkReply::NoError && int(error) < 200;
}

bool saysJson(QNetworkReply* reply) {
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
    return type.isEmpty() || type.startsWith(QStringLiteral("application/json")) ||
           type.contains(QStringLiteral("+json"));
}

Json parseOrNull(const QByteArray& bytes) {
    try {
        return json::parse(bytes);
    } catch (const JsonError&) {
        return nullptr;
    }
}

// Bodies from this size on are parsed on a worker thread: a long history (hundreds of kilobytes) would otherwise
// hold the UI thread for tens of milliseconds. Smaller ones cost less than the hand-over.
constexpr qsizetype kParseOffThreadBytes = 32 * 1024;
// A reply's body is copied out of the network buffer at most this much in one turn of the loop.
constexpr qsizetype kReadPiece = 1024 * 1024;

// The parsed value comes back through the UI thread's event loop; the worker touches nothing but the bytes.
QCoro::Task<Json> parseOffThread(QByteArray bytes) {
    QObject* home = QCoreApplication::instance();
    if (!home) co_return parseOrNull(bytes);
    Completer<std::shared_ptr<Json>> parsed;
    QThreadPool::globalInstance()->start([bytes = std::move(bytes), parsed, home]() mutable {
        auto value = std::make_shared<Json>(parseOrNull(bytes));
        QMetaObject::invokeMethod(
            home, [parsed = std::move(parsed), value = std::move(value)]() mutable { parsed.complete(value); },
            Qt::QueuedConnection);
    });
    // Named, not a temporary in the co_await expression: g++ 12 destroys such temporaries twice.
    auto future = parsed.future();
    std::shared_ptr<Json> value = co_await future;
    co_return std::move(*value);
}

QCoro::Task<Json> decodeBody(QByteArray bytes, bool isJson) {
    if (bytes.isEmpty() || !isJson) co_return Json(nullptr);
    if (bytes.size() < kParseOffThreadBytes) co_return parseOrNull(bytes);
    Json value = co_await parseOffThread(std::move(bytes));
    co_return value;
}

}  // namespace

ApiClient::ApiClient(QString baseUrl, Clock& clock, QObject* parent)
    : QObject(parent), baseUrl(std::move(baseUrl)), _clock(clock), _httpClient(new QNetworkAccessManager(this)) {
    // Redirects stay on the service's own origin, so the bearer token is never carried to another host.
    _httpClient->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

ApiClient::~ApiClient() = default;

namespace {
// segment() spells a value "." or ".." this way and nothing else produces it.
constexpr char kDotMarker[] = "%2E";

// URL handling removes "." and ".." segments (and %2E is the same character), so such a value would silently
// name another route: it is refused before anything is sent.
bool hasDotSegment(const QByteArray& path) {
    const qsizetype mark = path.indexOf('?');
    for (const QByteArray& piece : (mark < 0 ? path : path.left(mark)).split('/')) {
        if (piece == kDotMarker || piece == QByteArray(kDotMarker) + kDotMarker) return true;
    }
    return false;
}
}  // namespace

QByteArray ApiClient::segment(const QString& value) {
    if (value == u"." || value == u"..") return QByteArray(value.size(), '.').replace(".", kDotMarker);
    return QUrl::toPercentEncoding(value);
}

QString ApiClient::mimeTypeFor(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (ext == u"png") return QStringLiteral("image/png");
    if (ext == u"jpg" || ext == u"jpeg") return QStringLiteral("image/jpeg");
    if (ext == u"webp") return QStringLiteral("image/webp");
    if (ext == u"gif") return QStringLiteral("image/gif");
    return QStringLiteral("application/octet-stream");
}

// The request step: the access token is read afresh for every send, the retry included.
QCoro::Task<ApiResponse> ApiClient::_send(const Request& r, std::optional<QString>* sentToken) {
    if (hasDotSegment(r.path)) throw InvalidPathValue(QStringLiteral("\".\" or \"..\" cannot be a path segment"));
    // Every request carries a token, a password or a refresh token: in the clear only to this machine.
    const QUrl target = QUrl::fromEncoded(baseUrl.toUtf8() + r.path);
    if (!secure_transport::maySendSecrets(target))
        throw NetworkError(QStringLiteral("refused to send a request to %1 without TLS: only this machine is reached "
                                          "over plain http")
                               .arg(target.host()));
    QPointer self(this);
    const std::optional<QString> token = co_await SecureStorage::read(storage_keys::accessToken);
    if (!self) throw NetworkError("client gone");
    if (sentToken) *sentToken = token;

    QNetworkRequest request(target);
    request.setTransferTimeout(kTransferTimeoutMs);
    if (token) request.setRawHeader("Authorization", "Bearer " + token->toUtf8());

    QNetworkReply* reply = nullptr;
    if (!r.fileField.isEmpty()) {
        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setRawHeader("Content-Disposition",
                          "form-data; name=\"" + r.fileField + "\"; filename=" + quotedFileName(r.fileName));
        part.setRawHeader("Content-Type", mimeTypeFor(r.fileName).toLatin1());
        part.setBody(r.fileBytes);
        form->append(part);
        reply = _httpClient->sendCustomRequest(request, r.method, form);
        form->setParent(reply);
    } else if (r.body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = _httpClient->sendCustomRequest(request, r.method, json::serialize(*r.body));
    } else if (r.method == "GET") {
        reply = _httpClient->get(request);
    } else {
        // A bodiless POST or DELETE still says so: front ends of real services answer 411 without a length.
        request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        reply = _httpClient->sendCustomRequest(request, r.method, QByteArray());
    }

    // Connect phase: until the socket shows any sign of being up. Sending and receiving are bounded by the
    // transfer time-out (30 s without progress).
    std::unique_ptr<Timer> connectTimer = _clock.createTimer();
    QPointer<QNetworkReply> guarded(reply);
    bool connectTimedOut = false;
    connectTimer->start(kConnectTimeout, false, [guarded, &connectTimedOut] {
        if (!guarded) return;
        connectTimedOut = true;
        guarded->abort();
    });
    // The phase time-outs count only stalls; a reply that trickles a byte now and then would keep them at bay for
    // ever. The whole request also ends once the phases together would have run out.
    std::unique_ptr<Timer> deadlineTimer = _clock.createTimer();
    bool deadlinePassed = false;
    deadlineTimer->start(kRequestDeadline, false, [guarded, &deadlinePassed] {
        if (!guarded) return;
        deadlinePassed = true;
        guarded->abort();
    });
    auto connected = [t = connectTimer.get()] { t->stop(); };
    const QMetaObject::Connection signs[] = {
        QObject::connect(reply, &QNetworkReply::requestSent, reply, connected),
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, connected),
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, connected),
        QObject::connect(reply, &QNetworkReply::encrypted, reply, connected),
    };

    co_await reply;
    connectTimer->stop();
    deadlineTimer->stop();
    for (const auto& c : signs) QObject::disconnect(c);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    const QString errorText = reply->errorString();
    const bool isJson = saysJson(reply);
    // The body is copied out in pieces, the loop turning between them: a long history (tens of megabytes) copied in
    // one piece held the UI thread for tens of milliseconds.
    QByteArray bytes;
    if (reply->bytesAvailable() > kReadPiece) bytes.reserve(reply->bytesAvailable());
    while (guarded && guarded->bytesAvailable() > kReadPiece) {
        bytes += guarded->read(kReadPiece);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    // The client went, and its replies with it.
    if (!guarded) throw NetworkError("client gone");
    bytes += reply->readAll();
    reply->deleteLater();
    Json body = nullptr;
    if (status.isValid()) {
        auto decoding = decodeBody(bytes, isJson);
        body = co_await decoding;
    }

    if (connectTimedOut) throw NetworkError("connection timed out");
    if (deadlinePassed) throw NetworkError("no complete reply within the request deadline");
    if (!status.isValid() || isNetworkLevel(error)) throw NetworkError(errorText);
    const int code = status.toInt();
    if (code < 200 || code > 299) {
        throw ApiError(code, std::move(body), QStringLiteral("HTTP %1 %2").arg(code).arg(QString::fromLatin1(r.path)));
    }
    co_return ApiResponse{code, std::move(body)};
}

// The error step: one refresh and one retry for a 401, unless this is the refresh itself. A 401 reaches the caller
// as it came only when the session is over (the stored refresh token refused, none stored, or the session this
// request belongs to ended meanwhile); a refresh that got no reply or no usable one hands on its own failure.
QCoro::Task<ApiResponse> ApiClient::_call(Request r) {
    QPointer self(this);
    // The session this request belongs to: a retry never goes out with the tokens of the next one.
    const quint64 generation = SecureStorage::generation();
    std::optional<QString> sent;
    std::exception_ptr unauthorized;
    try {
        co_return co_await _send(r, &sent);
    } catch (const ApiError& e) {
        if (e.status != 401 || r.isRefresh) throw;
        unauthorized = std::current_exception();
    }
    if (!self || SecureStorage::generation() != generation) std::rethrow_exception(unauthorized);
    // Another client may have renewed the pair since this request went out: then the stored token is the newer one,
    // and the refresh token it came with has been spent already.
    std::optional<QString> stored;
    try {
        stored = co_await SecureStorage::read(storage_keys::accessToken);
    } catch (...) {
    }
    if (!self || SecureStorage::generation() != generation) std::rethrow_exception(unauthorized);
    if (stored && stored != sent) co_return co_await _send(r);

    const RefreshOutcome outcome = co_await _refresh();
    if (!self || SecureStorage::generation() != generation) std::rethrow_exception(unauthorized);
    switch (outcome.verdict) {
        case RefreshVerdict::renewed:
            co_return co_await _send(r);
        case RefreshVerdict::unreachable:
        case RefreshVerdict::failed:
            std::rethrow_exception(outcome.failure ? outcome.failure : unauthorized);
        case RefreshVerdict::refused:
        case RefreshVerdict::noToken:
        case RefreshVerdict::ended:
            break;
    }
    std::rethrow_exception(unauthorized);
}

InFlight<ApiClient::RefreshOutcome>& ApiClient::_sharedRefresh(const QString& baseUrl) {
    // Never destroyed: a refresh may still be settling while the process ends.
    static auto* runs = new std::map<QString, InFlight<RefreshOutcome>>();
    return (*runs)[baseUrl];
}

QCoro::Task<ApiClient::RefreshOutcome> ApiClient::_refresh() {
    QPointer self(this);
    std::function<QCoro::Task<RefreshOutcome>()> start = [self]() -> QCoro::Task<RefreshOutcome> {
        if (!self) return []() -> QCoro::Task<RefreshOutcome> { co_return RefreshOutcome{}; }();
        return self->_doRefresh();
    };
    auto run = _sharedRefresh(baseUrl).run(std::move(start));
    const RefreshOutcome outcome = co_await run;
    // Every client that waited tells its own owner, once per refresh.
    if (self && outcome.verdict == RefreshVerdict::refused && outcome.run != _refusalTold) {
        _refusalTold = outcome.run;
        if (onRefreshRefused) onRefreshRefused();
    }
    co_return outcome;
}

QCoro::Task<bool> ApiClient::_tryRefresh() {
    const RefreshOutcome outcome = co_await _refresh();
    co_return outcome.verdict == RefreshVerdict::renewed;
}

QCoro::Task<ApiClient::RefreshOutcome> ApiClient::_doRefresh() {
    using V = RefreshVerdict;
    QPointer self(this);
    // What this refresh writes belongs to the session it started in. A sign-out wipes the store, which starts a new
    // generation; a reply that lands after it, with or without a new sign-in since, writes nothing.
    const quint64 generation = SecureStorage::generation();
    const auto ended = [generation] { return SecureStorage::generation() != generation; };
    std::optional<QString> sent;
    try {
        sent = co_await SecureStorage::read(storage_keys::refreshToken);
    } catch (...) {
        co_return RefreshOutcome{V::failed, std::current_exception()};
    }
    if (!sent) co_return RefreshOutcome{V::noToken, {}};
    if (!self || ended()) co_return RefreshOutcome{V::ended, {}};

    Request r = post("/auth/refresh", object({{"refreshToken", json::str(*sent)}}));
    r.isRefresh = true;
    std::optional<ApiResponse> response;
    std::exception_ptr failure;
    V failedAs = V::failed;
    try {
        response = co_await _call(std::move(r));
    } catch (const ApiError& e) {
        failure = std::current_exception();
        if (e.status == 401 || e.status == 403) failedAs = V::refused;
    } catch (const NetworkError&) {
        failure = std::current_exception();
        failedAs = V::unreachable;
    } catch (...) {
        failure = std::current_exception();
    }
    if (ended()) co_return RefreshOutcome{V::ended, {}};

    if (!response) {
        if (failedAs != V::refused) co_return RefreshOutcome{failedAs, failure};
        // The service refused the token this refresh sent. When another one is stored by now, a client renewed the
        // pair with it meanwhile: the session goes on with the stored pair.
        std::optional<QString> stored;
        try {
            stored = co_await SecureStorage::read(storage_keys::refreshToken);
        } catch (...) {
            co_return RefreshOutcome{V::failed, std::current_exception()};
        }
        if (ended()) co_return RefreshOutcome{V::ended, {}};
        if (stored && *stored != *sent) co_return RefreshOutcome{V::renewed, {}};
        static std::uint64_t refusals = 0;
        co_return RefreshOutcome{V::refused, failure, ++refusals};
    }

    try {
        const QString access = json::requireString(json::requireObject(response->body), "accessToken");
        const std::optional<QString> renewed = json::optString(response->body, "refreshToken");
        co_await SecureStorage::write(storage_keys::accessToken, access);
        if (ended()) co_return RefreshOutcome{V::ended, {}};
        if (renewed) co_await SecureStorage::write(storage_keys::refreshToken, *renewed);
        if (ended()) co_return RefreshOutcome{V::ended, {}};
    } catch (...) {
        co_return RefreshOutcome{V::failed, std::current_exception()};
    }
    co_return RefreshOutcome{V::renewed, {}};
}

// ---- Authentication

QCoro::Task<ApiResponse> ApiClient::login(Json body) {
    return _call(post("/auth/login", std::move(body)));
}
QCoro::Task<ApiResponse> ApiClient::registerUser(Json body) {
    return _call(post("/auth/register", std::move(body)));
}
QCoro::Task<ApiResponse> ApiClient::logout(QString refreshToken) {
    return _call(post("/auth/logout", object({{"refreshToken", json::str(refreshToken)}})));
}
QCoro::Task<ApiResponse> ApiClient::setupTotp() {
    return _call(post("/auth/2fa/setup"));
}
QCoro::Task<ApiResponse> ApiClient::enableTotp(QString code) {
    return _call(post("/auth/2fa/enable", object({{"code", json::str(code)}})));
}
QCoro::Task<ApiResponse> ApiClient::disableTotp(QString password) {
    return _call(post("/auth/2fa/disable", object({{"password", json::str(password)}})));
}

// ---- Users, themes, badges, push token

QCoro::Task<ApiResponse> ApiClient::me() {
    return _call(get("/users/me"));
}
QCoro::Task<ApiResponse> ApiClient::updateMe(Json body) {
    return _call(patch("/users/me", std::move(body)));
}
QCoro::Task<ApiResponse> ApiClient::userById(QString userId) {
    return _call(get("/users/" + segment(userId)));
}
QCoro::Task<ApiResponse> ApiClient::uploadAvatar(QByteArray bytes, QString fileName) {
    return _call(upload("/users/me/avatar", "avatar", std::move(bytes), std::move(fileName)));
}
QCoro::Task<ApiResponse> ApiClient::myActiveTheme() {
    return _call(get("/users/me/theme"));
}
QCoro::Task<ApiResponse> ApiClient::saveActiveTheme(Json tokens) {
    return _call(patch("/users/me/theme", object({{"tokens", std::move(tokens)}})));
}
QCoro::Task<ApiResponse> ApiClient::saveTheme(QString name, Json tokens) {
    return _call(post("/themes", object({{"name", json::str(name)}, {"tokens", std::move(tokens)}})));
}
QCoro::Task<ApiResponse> ApiClient::registerFcmToken(QString token) {
    return _call(patch("/devices/me/fcm-token", object({{"token", json::str(token)}})));
}
QCoro::Task<ApiResponse> ApiClient::badgeCatalog() {
    return _call(get("/badges"));
}

// ---- Servers, members, roles, channels, invites, voice states

namespace {
QByteArray serverPath(const QString& serverId) {
    return "/servers/" + ApiClient::segment(serverId);
}
}  // namespace

QCoro::Task<ApiResponse> ApiClient::myServers() {
    return _call(get("/servers"));
}
QCoro::Task<ApiResponse> ApiClient::createServer(QString name) {
    return _call(post("/servers", object({{"name", json::str(name)}})));
}
QCoro::Task<ApiResponse> ApiClient::updateServer(QString serverId, QString name) {
    return _call(patch(serverPath(serverId), object({{"name", json::str(name)}, {"iconUrl", nullptr}})));
}
QCoro::Task<ApiResponse> ApiClient::deleteServer(QString serverId) {
    return _call(del(serverPath(serverId)));
}
QCoro::Task<ApiResponse> ApiClient::uploadServerIcon(QString serverId, QByteArray bytes, QString fileName) {
    return _call(upload(serverPath(serverId) + "/icon", "icon", std::move(bytes), std::move(fileName)));
}
QCoro::Task<ApiResponse> ApiClient::serverMembers(QString serverId) {
    return _call(get(serverPath(serverId) + "/members"));
}
QCoro::Task<ApiResponse> ApiClient::kickMember(QString serverId, QString userId) {
    return _call(del(serverPath(serverId) + "/members/" + segment(userId)));
}
QCoro::Task<ApiResponse> ApiClient::setMemberRoles(QString serverId, QString userId, QStringList roleIds) {
    Json ids = Json::array();
    for (const QString& id : roleIds) ids.push_back(json::str(id));
    return _call(put(serverPath(serverId) + "/members/" + segment(userId) + "/roles", object({{"roleIds", ids}})));
}
QCoro::Task<ApiResponse> ApiClient::roles(QString serverId) {
    return _call(get(serverPath(serverId) + "/roles"));
}
QCoro::Task<ApiResponse> ApiClient::createRole(QString serverId) {
    return _call(post(serverPath(serverId) + "/roles", object({{"name", "nowa-rola"}, {"color", 10070715}})));
}
QCoro::Task<ApiResponse> ApiClient::updateRole(QString serverId, QString roleId, Json body) {
    return _call(patch(serverPath(serverId) + "/roles/" + segment(roleId), std::move(body)));
}
QCoro::Task<ApiResponse> ApiClient::deleteRole(QString serverId, QString roleId) {
    return _call(del(serverPath(serverId) + "/roles/" + segment(roleId)));
}
QCoro::Task<ApiResponse> ApiClient::createChannel(QString serverId, QString name, QString type,
                                                  std::optional<QString> parentId) {
    return _call(
        post(serverPath(serverId) + "/channels",
             object({{"name", json::str(name)}, {"type", json::str(type)}, {"parentId", json::strOrNull(parentId)}})));
}
QCoro::Task<ApiResponse> ApiClient::moveChannel(QString serverId, QString channelId, std::optional<QString> parentId) {
    return _call(patch(serverPath(serverId) + "/channels/" + segment(channelId),
                       object({{"parentId", json::strOrNull(parentId)}})));
}
QCoro::Task<ApiResponse> ApiClient::voiceStates(QString serverId) {
    return _call(get(serverPath(serverId) + "/voice-states"));
}
QCoro::Task<ApiResponse> ApiClient::listInvites(QString serverId) {
    return _call(get(serverPath(serverId) + "/invites"));
}
QCoro::Task<ApiResponse> ApiClient::createInvite(QString serverId, InviteLimits limits) {
    return _call(post(
        serverPath(serverId) + "/invites",
        object({{"maxUses", optionalInt(limits.maxUses)}, {"expiresInHours", optionalInt(limits.expiresInHours)}})));
}
QCoro::Task<ApiResponse> ApiClient::revokeInvite(QString inviteId) {
    return _call(del("/invites/" + segment(inviteId)));
}
QCoro::Task<ApiResponse> ApiClient::joinInvite(QString code) {
    return _call(post("/invites/" + segment(code) + "/join"));
}

// ---- Messages, reactions, direct messages, friends, keys

QCoro::Task<ApiResponse> ApiClient::messageHistory(QString channelId) {
    return _call(get("/channels/" + segment(channelId) + "/messages"));
}
QCoro::Task<ApiResponse> ApiClient::channelReactions(QString channelId) {
    return _call(get("/channels/" + segment(channelId) + "/reactions"));
}
QCoro::Task<ApiResponse> ApiClient::channelVoiceStates(QString channelId) {
    return _call(get("/channels/" + segment(channelId) + "/voice-states"));
}
QCoro::Task<ApiResponse> ApiClient::editMessage(QString messageId, Json ciphers) {
    return _call(patch("/messages/" + segment(messageId), object({{"ciphers", std::move(ciphers)}})));
}
QCoro::Task<ApiResponse> ApiClient::deleteMessage(QString messageId) {
    return _call(del("/messages/" + segment(messageId)));
}
QCoro::Task<ApiResponse> ApiClient::addReaction(QString messageId, QString emoji) {
    return _call(post("/messages/" + segment(messageId) + "/reactions", object({{"emoji", json::str(emoji)}})));
}
QCoro::Task<ApiResponse> ApiClient::removeReaction(QString messageId, QString emoji) {
    return _call(del("/messages/" + segment(messageId) + "/reactions/" + segment(emoji)));
}
QCoro::Task<ApiResponse> ApiClient::openDm(QString userId) {
    return _call(post("/dms", object({{"userId", json::str(userId)}})));
}
QCoro::Task<ApiResponse> ApiClient::friends() {
    return _call(get("/friends"));
}
QCoro::Task<ApiResponse> ApiClient::sendFriendRequest(QString username, QString tag) {
    return _call(post("/friends/requests", object({{"username", json::str(username)}, {"tag", json::str(tag)}})));
}
QCoro::Task<ApiResponse> ApiClient::acceptFriendRequest(QString friendshipId) {
    return _call(post("/friends/requests/" + segment(friendshipId) + "/accept"));
}
QCoro::Task<ApiResponse> ApiClient::removeFriendship(QString friendshipId) {
    return _call(del("/friends/requests/" + segment(friendshipId)));
}
QCoro::Task<ApiResponse> ApiClient::keyBundle(QString userId, QString deviceId) {
    return _call(get("/keys/bundle/" + segment(userId) + "/" + segment(deviceId)));
}
QCoro::Task<ApiResponse> ApiClient::devicesFor(QString userId) {
    return _call(get("/keys/devices/" + segment(userId)));
}

// ---- Administration

namespace {
QByteArray adminUser(const QString& userId) {
    return "/admin/users/" + ApiClient::segment(userId);
}
}  // namespace

QCoro::Task<ApiResponse> ApiClient::adminSearchUsers(QString query) {
    // Encoded like a path segment, so "+", "&", "=" and "#" in the search text stay part of it.
    return _call(get("/admin/users?q=" + segment(query)));
}
QCoro::Task<ApiResponse> ApiClient::adminUserDetail(QString userId) {
    return _call(get(adminUser(userId)));
}
QCoro::Task<ApiResponse> ApiClient::adminSetTag(QString userId, QString tag) {
    return _call(patch(adminUser(userId) + "/tag", object({{"tag", json::str(tag)}})));
}
QCoro::Task<ApiResponse> ApiClient::adminEditProfile(QString userId, Json body) {
    return _call(patch(adminUser(userId) + "/profile", std::move(body)));
}
QCoro::Task<ApiResponse> ApiClient::adminGrantBadge(QString userId, QString badgeId) {
    return _call(post(adminUser(userId) + "/badges", object({{"badgeId", json::str(badgeId)}})));
}
QCoro::Task<ApiResponse> ApiClient::adminRevokeBadge(QString userId, QString badgeId) {
    return _call(del(adminUser(userId) + "/badges/" + segment(badgeId)));
}
QCoro::Task<ApiResponse> ApiClient::adminCreateBadge(Json body) {
    return _call(post("/admin/badges", std::move(body)));
}
QCoro::Task<ApiResponse> ApiClient::adminForceLogout(QString userId) {
    return _call(post(adminUser(userId) + "/force-logout"));
}
QCoro::Task<ApiResponse> ApiClient::adminBanUser(QString userId, std::optional<QString> reason) {
    return _call(post(adminUser(userId) + "/ban", object({{"reason", json::strOrNull(reason)}})));
}
QCoro::Task<ApiResponse> ApiClient::adminUnbanUser(QString userId) {
    return _call(post(adminUser(userId) + "/unban"));
}
QCoro::Task<ApiResponse> ApiClient::adminSetPremium(QString userId, bool isPremium) {
    return _call(patch(adminUser(userId) + "/premium", object({{"isPremium", isPremium}})));
}
QCoro::Task<ApiResponse> ApiClient::adminSetRole(QString userId, QString role) {
    return _call(patch(adminUser(userId) + "/role", object({{"role", json::str(role)}})));
}
