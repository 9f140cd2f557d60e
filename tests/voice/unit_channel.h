#pragma once
// The gateway's voice path in one process, for voice clients against a real forwarding unit: requests go to the
// unit for one device, "VOICE_LEAVE" leaves, and the unit's events for that device reach the handlers.

#include "mediasoup_signalling.h"
#include "voice/voice_signal_channel.h"

#include <QObject>
#include <QStringList>

#include <utility>
#include <vector>

class UnitChannel : public QObject, public VoiceSignalChannel {
public:
    UnitChannel(MediasoupSignalling& unit, QString deviceId) : unit_(unit), deviceId_(std::move(deviceId)) {
        connect(&unit_, &VoiceSignalling::event, this, [this](QString device, QString type, Json data) {
            if (device != deviceId_) return;
            // A service that announces every producer twice, the second time after the first was handled.
            const int times = repeatProducers && type == QLatin1String("VOICE_NEW_PRODUCER") ? 2 : 1;
            for (int i = 0; i < times; ++i) {
                events.append(type);
                for (auto& [t, h] : handlers_)
                    if (t == type) h(data);
            }
        });
    }
    void on(const QString& type, Handler handler) override { handlers_.emplace_back(type, std::move(handler)); }
    void send(const QString& type, Json) override {
        if (type == QLatin1String("VOICE_LEAVE")) unit_.leave(deviceId_);
    }
    QCoro::Task<Json> request(QString type, Json data) override {
        co_return co_await unit_.request(deviceId_, QStringLiteral("user-") + deviceId_, type, std::move(data));
    }

    // Every event delivered, in order.
    QStringList events;
    bool repeatProducers = false;

private:
    MediasoupSignalling& unit_;
    QString deviceId_;
    std::vector<std::pair<QString, Handler>> handlers_;
};
