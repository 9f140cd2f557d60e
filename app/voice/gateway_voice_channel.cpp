#include "voice/gateway_voice_channel.h"

#include "core/gateway_client.h"

GatewayVoiceChannel::~GatewayVoiceChannel() {
    for (const std::uint64_t id : registrations_) gateway_.off(id);
}

void GatewayVoiceChannel::on(const QString& type, Handler handler) {
    registrations_.push_back(gateway_.on(type, std::move(handler)));
}

void GatewayVoiceChannel::send(const QString& type, Json data) {
    gateway_.send(type, std::move(data));
}

QCoro::Task<Json> GatewayVoiceChannel::request(QString type, Json data) {
    return gateway_.request(std::move(type), std::move(data));
}
