/*
 * Assembles and runs the reference service. The constructor builds the model on the configured
 * clock or the system clock, then a context shared by every route group, the gateway hub, and a
 * router whose authenticator checks bearer tokens against the model. The route groups are
 * registered, and the router is handed to the HTTP server, whose WebSocket connections are passed
 * on to the hub. listen() binds to localhost and records the origin that routes use to build URLs,
 * so restBase() only makes sense after a successful listen.
 */
#include "reference_service.h"

#include "core/clock.h"
#include "credentials.h"
#include "gateway_hub.h"
#include "rest_router.h"
#include "service_context.h"
#include "service_http_server.h"
#include "service_model.h"
#include "service_routes.h"

#include <QHostAddress>

namespace {

// Resolves a bearer token to its user and device, or throws. The token is looked up by
// credentials::tokenKey. An expired token is removed on first use and answered with
// "token_expired" rather than "unauthorized". A revoked device or a missing user gives 401, and a
// banned user gives 403 carrying the ban reason.
void authenticate(ServiceModel& m, RestRequest& request) {
    const QByteArray prefix = "Bearer ";
    if (!request.authorization.startsWith(prefix)) throw ServiceError(401, "unauthorized");
    const QString token = QString::fromLatin1(request.authorization.mid(prefix.size()).trimmed());
    auto it = m.accessTokens.find(credentials::tokenKey(token));
    if (it == m.accessTokens.end()) throw ServiceError(401, "unauthorized");
    // Expiry is inclusive: a token whose expiresAtMicros equals the current time is already
    // expired.
    if (it->second.expiresAtMicros <= m.nowMicros()) {
        m.accessTokens.erase(it);
        throw ServiceError(401, "token_expired");
    }
    const ServiceDevice* d = m.device(it->second.deviceId);
    const ServiceUser* u = m.user(it->second.userId);
    if (!d || d->revokedAtMicros || !u) throw ServiceError(401, "unauthorized");
    if (u->banned) throw ServiceError(403, "banned", u->bannedReason);
    request.userId = u->id;
    request.deviceId = d->id;
}

}  // namespace

ReferenceService::ReferenceService(ReferenceServiceOptions options, QObject* parent)
    : QObject(parent), _options(std::move(options)) {
    _model = std::make_unique<ServiceModel>(_options.clock ? *_options.clock : Clock::system());
    // The hub starts null and the origin empty. The hub is attached just below, once it exists,
    // because it needs this context. The origin is filled in by listen().
    _ctx = std::make_unique<ServiceContext>(ServiceContext{*_model, _options, nullptr, QString()});
    _hub = std::make_unique<GatewayHub>(*_ctx);
    _ctx->hub = _hub.get();
    // The lambda holds a raw model pointer. _model is declared before _router, so the model is
    // destroyed after the router that calls this lambda.
    _router = std::make_unique<RestRouter>([m = _model.get()](RestRequest& r) { authenticate(*m, r); });
    addAuthRoutes(*_router, *_ctx);
    addUserRoutes(*_router, *_ctx);
    addServerRoutes(*_router, *_ctx);
    addMessageRoutes(*_router, *_ctx);
    addFriendRoutes(*_router, *_ctx);
    addKeyRoutes(*_router, *_ctx);
    addAdminRoutes(*_router, *_ctx);
    _http = std::make_unique<ServiceHttpServer>(*_router);
    connect(_http.get(), &QAbstractHttpServer::newWebSocketConnection, this, &ReferenceService::acceptWebSockets);
}

ReferenceService::~ReferenceService() {
    // Connections go before the model they refer to.
    _http.reset();
    // The remaining members then go in reverse declaration order, and the model is last.
    _hub.reset();
}

bool ReferenceService::listen() {
    // With a configured port of 0 the server picks an ephemeral port. The port it actually bound
    // is returned, and 0 means failure.
    _port = _http->listen(QHostAddress::LocalHost, _options.port);
    if (_port == 0) return false;
    // Routes build absolute URLs, such as uploaded icon addresses, from this origin.
    _ctx->origin = QStringLiteral("http://127.0.0.1:%1").arg(_port);
    return true;
}

QString ReferenceService::restBase() const {
    return _ctx->origin + QStringLiteral("/api");
}
QString ReferenceService::gatewayUrl() const {
    return QStringLiteral("ws://127.0.0.1:%1/gateway").arg(_port);
}

void ReferenceService::setVoiceSignalling(VoiceSignalling* voice) {
    _hub->setVoiceSignalling(voice);
}

void ReferenceService::setVoiceUnavailableReason(const QString& reason) {
    _hub->setVoiceUnavailableReason(reason);
}

ServiceModel& ReferenceService::model() {
    return *_model;
}
GatewayHub& ReferenceService::gateway() {
    return *_hub;
}

// Drains every connection queued since the last signal, not just one.
void ReferenceService::acceptWebSockets() {
    while (_http->hasPendingWebSocketConnections()) _hub->accept(_http->nextPendingWebSocketConnection());
}
