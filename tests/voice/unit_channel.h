#pragma once
// The gateway's voice path in one process, for voice clients against a real forwarding unit: requests go to the
// unit for one device, "VOICE_LEAVE" leaves, and the unit's events for that device reach the handlers.

#include "core/async.h"
#include "mediasoup_signalling.h"
#include "voice/voice_signal_channel.h"

#include <QObject>
#include <QStringList>

#include <utility>
#include <vector>

class UnitChannel : public QObject, public VoiceSignalChannel {
public:
    UnitChannel(MediasoupSignalling& unit, QString deviceId) : _unit(unit), _deviceId(std::move(deviceId)) {
        connect(&_unit, &VoiceSignalling::event, this, [this](QString device, QString type, Json data) {
            if (device != _deviceId) return;
            // A service that announces every producer twice, the second time after the first was handled.
            const int times = repeatProducers && type == QLatin1String("VOICE_NEW_PRODUCER") ? 2 : 1;
            for (int i = 0; i < times; ++i) {
                events.append(type);
                for (auto& [t, h] : _handlers)
                    if (t == type) h(data);
            }
        });
    }
    void on(const QString& type, Handler handler) override { _handlers.emplace_back(type, std::move(handler)); }
    void send(const QString& type, Json) override {
        if (type == QLatin1String("VOICE_LEAVE")) _unit.leave(_deviceId);
    }
    QCoro::Task<Json> request(QString type, Json data) override {
        Json reply = co_await _unit.request(_deviceId, QStringLiteral("user-") + _deviceId, type, std::move(data));
        if (type == holdRepliesTo) {
            // The unit has done its part; its answer reaches the client when the test says so.
            Completer<> release;
            _held.push_back(release);
            co_await release.future();
        }
        co_return reply;
    }
    // Lets the held answers through, in the order they came.
    void releaseHeld() {
        for (Completer<>& c : std::exchange(_held, {})) c.complete();
    }
    int heldReplies() const { return int(_held.size()); }

    // Every event delivered, in order.
    QStringList events;
    bool repeatProducers = false;
    // Answers of the unit to requests of this type are held back until `releaseHeld`.
    QString holdRepliesTo;

private:
    MediasoupSignalling& _unit;
    QString _deviceId;
    std::vector<std::pair<QString, Handler>> _handlers;
    std::vector<Completer<>> _held;
};
