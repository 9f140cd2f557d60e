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

void authenticate(ServiceModel& m, RestRequest& request) {
    const QByteArray prefix = "Bearer ";
    if (!request.authorization.startsWith(prefix)) throw ServiceError(401, "unauthorized");
    const QString token = QString::fromLatin1(request.authorization.mid(prefix.size()).trimmed());
    auto it = m.accessTokens.find(credentials::tokenKey(token));
    if (it == m.accessTokens.end()) throw ServiceError(401, "unauthorized");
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
    : QObject(parent), options_(std::move(options)) {
    model_ = std::make_unique<ServiceModel>(options_.clock ? *options_.clock : Clock::system());
    ctx_ = std::make_unique<ServiceContext>(ServiceContext{*model_, options_, nullptr, QString()});
    hub_ = std::make_unique<GatewayHub>(*ctx_);
    ctx_->hub = hub_.get();
    router_ = std::make_unique<RestRouter>([m = model_.get()](RestRequest& r) { authenticate(*m, r); });
    addAuthRoutes(*router_, *ctx_);
    addUserRoutes(*router_, *ctx_);
    addServerRoutes(*router_, *ctx_);
    addMessageRoutes(*router_, *ctx_);
    addFriendRoutes(*router_, *ctx_);
    addKeyRoutes(*router_, *ctx_);
    addAdminRoutes(*router_, *ctx_);
    http_ = std::make_unique<ServiceHttpServer>(*router_);
    connect(http_.get(), &QAbstractHttpServer::newWebSocketConnection, this, &ReferenceService::acceptWebSockets);
}

ReferenceService::~ReferenceService() {
    // Connections go before the model they refer to.
    http_.reset();
    hub_.reset();
}

bool ReferenceService::listen() {
    port_ = http_->listen(QHostAddress::LocalHost, options_.port);
    if (port_ == 0) return false;
    ctx_->origin = QStringLiteral("http://127.0.0.1:%1").arg(port_);
    return true;
}

QString ReferenceService::restBase() const {
    return ctx_->origin + QStringLiteral("/api");
}
QString ReferenceService::gatewayUrl() const {
    return QStringLiteral("ws://127.0.0.1:%1/gateway").arg(port_);
}

void ReferenceService::setVoiceSignalling(VoiceSignalling* voice) {
    hub_->setVoiceSignalling(voice);
}

void ReferenceService::setVoiceUnavailableReason(const QString& reason) {
    hub_->setVoiceUnavailableReason(reason);
}

ServiceModel& ReferenceService::model() {
    return *model_;
}
GatewayHub& ReferenceService::gateway() {
    return *hub_;
}

void ReferenceService::acceptWebSockets() {
    while (http_->hasPendingWebSocketConnections()) hub_->accept(http_->nextPendingWebSocketConnection());
}
