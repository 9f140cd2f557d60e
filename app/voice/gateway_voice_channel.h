#pragma once
// The voice client's signalling over the application's gateway client.

#include "voice/voice_signal_channel.h"

class GatewayClient;

class GatewayVoiceChannel : public VoiceSignalChannel {
public:
    explicit GatewayVoiceChannel(GatewayClient& gateway) : gateway_(gateway) {}

    void on(const QString& type, Handler handler) override;
    void send(const QString& type, Json data) override;
    QCoro::Task<Json> request(QString type, Json data) override;

private:
    GatewayClient& gateway_;
};
