#pragma once
// What the voice client needs of the gateway: handlers for events, plain frames and requests with replies. The
// gateway client provides it through GatewayVoiceChannel; tests provide their own.

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class VoiceSignalChannel {
public:
    using Handler = std::function<void(const Json& data)>;

    virtual ~VoiceSignalChannel() = default;
    // Handlers stay registered for the channel's whole life (and end with it).
    virtual void on(const QString& type, Handler handler) = 0;
    // A frame without request id and without reply.
    virtual void send(const QString& type, Json data) = 0;
    // Gives the reply's data object; fails when the service answers with an error or not in time.
    virtual QCoro::Task<Json> request(QString type, Json data) = 0;
};
