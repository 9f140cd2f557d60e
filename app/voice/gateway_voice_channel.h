#pragma once
// The voice client's signalling over the application's gateway client.

#include "voice/voice_signal_channel.h"

class GatewayClient;

#include <cstdint>
#include <vector>

// The handlers it registers are removed from the gateway when it goes: the gateway must outlive it.
class GatewayVoiceChannel : public VoiceSignalChannel {
public:
    explicit GatewayVoiceChannel(GatewayClient& gateway) : _gateway(gateway) {}
    ~GatewayVoiceChannel() override;
    GatewayVoiceChannel(const GatewayVoiceChannel&) = delete;
    GatewayVoiceChannel& operator=(const GatewayVoiceChannel&) = delete;

    void on(const QString& type, Handler handler) override;
    void send(const QString& type, Json data) override;
    // A reply carrying "error" fails with the service's "reason" (or, without one, its error code).
    QCoro::Task<Json> request(QString type, Json data) override;

    static void throwIfRefused(const Json& reply);

private:
    GatewayClient& _gateway;
    std::vector<std::uint64_t> _registrations;
};
