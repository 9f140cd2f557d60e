#include "voice/gateway_voice_channel.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/gateway_client.h"

#include <QPointer>

#include <exception>

GatewayVoiceChannel::~GatewayVoiceChannel() {
    for (const std::uint64_t id : _registrations) _gateway.off(id);
}

void GatewayVoiceChannel::on(const QString& type, Handler handler) {
    _registrations.push_back(_gateway.on(type, std::move(handler)));
}

void GatewayVoiceChannel::send(const QString& type, Json data) {
    _gateway.send(type, std::move(data));
}

QCoro::Task<Json> GatewayVoiceChannel::request(QString type, Json data) {
    // Nothing is sent before the service has said "READY" (until then a frame goes nowhere): the request waits for
    // the connection, as long as it would wait for its reply. Only locals are used once it resumes.
    QPointer<GatewayClient> gateway(&_gateway);
    if (!_gateway.isConnected()) {
        Completer<> ready;
        const QMetaObject::Connection link =
            QObject::connect(&_gateway, &GatewayClient::connectedChanged, [ready](bool connected) mutable {
                if (connected) ready.complete();
            });
        std::exception_ptr failure;
        try {
            co_await withTimeout(ready.future(), std::chrono::milliseconds(GatewayClient::kRequestTimeoutMs),
                                 _gateway.clock());
        } catch (...) {
            failure = std::current_exception();
        }
        QObject::disconnect(link);
        if (failure) std::rethrow_exception(failure);
        if (!gateway) throw AppError(QStringLiteral("the connection to the service has closed"));
    }
    Json reply = co_await gateway->request(std::move(type), std::move(data));
    throwIfRefused(reply);
    co_return reply;
}

void GatewayVoiceChannel::throwIfRefused(const Json& reply) {
    if (!reply.is_object()) return;
    const auto error = reply.find("error");
    if (error == reply.end() || error->is_null()) return;
    // The service's own words when it gives them; its code otherwise.
    if (const auto reason = reply.find("reason"); reason != reply.end() && reason->is_string()) {
        const QString text = QString::fromStdString(reason->get<std::string>()).trimmed();
        if (!text.isEmpty()) throw AppError(text);
    }
    const QString code = error->is_string() ? QString::fromStdString(error->get<std::string>()) : QString();
    throw AppError(code.isEmpty() ? QStringLiteral("the service refused the request")
                                  : QStringLiteral("the service refused the request (%1)").arg(code));
}
