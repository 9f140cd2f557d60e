#pragma once
// Where the reference service's gateway hands voice signalling: the VOICE_* requests of a connected device, its
// VOICE_LEAVE (or its disconnection), and the events the forwarding unit raises for other devices. The real
// implementation drives a mediasoup worker through a small sidecar; without one, requests fail.

#include "core/json.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

class VoiceSignalling : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VoiceSignalling() override = default;

    // One request of `deviceId` (signed in as `userId`): "VOICE_JOIN", "VOICE_CREATE_TRANSPORT",
    // "VOICE_CONNECT_TRANSPORT", "VOICE_PRODUCE" or "VOICE_CONSUME" with its data object. Gives the reply's data
    // object, or throws AppError, which the gateway turns into an error reply.
    virtual QCoro::Task<Json> request(QString deviceId, QString userId, QString type, Json data) = 0;
    // The device left its call ("VOICE_LEAVE") or its connection closed.
    virtual void leave(QString deviceId) = 0;

Q_SIGNALS:
    // An event for one device, e.g. "VOICE_NEW_PRODUCER" {"producerId", "deviceId"} or "VOICE_PEER_LEFT"
    // {"deviceId"}; the gateway sends it to that device's connection as {"t": type, "d": data}.
    void event(QString deviceId, QString type, Json data);
};
