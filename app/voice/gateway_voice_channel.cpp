#include "voice/gateway_voice_channel.h"

#include "core/gateway_client.h"

void GatewayVoiceChannel::on(const QString& type, Handler handler) { gateway_.on(type, std::move(handler)); }

void GatewayVoiceChannel::send(const QString& type, Json data) { gateway_.send(type, std::move(data)); }

QCoro::Task<Json> GatewayVoiceChannel::request(QString type, Json data) {
    return gateway_.request(std::move(type), std::move(data));
}
