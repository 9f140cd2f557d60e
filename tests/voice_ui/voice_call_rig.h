#pragma once
// What the voice screen tests share: a signed-in application state whose gateway is open on the scripted service,
// which answers the voice client's requests (unless told to hold them), a microphone that is a generated tone, and
// transports that only record, so a join completes without a forwarding unit.

#include "core/gateway_client.h"
#include "support/await_task.h"
#include "support/screen_fixture.h"
#include "voice/sfu/transport.h"
#include "voice/voice_client.h"
#include "voice/webrtc/media_engine.h"

#include "support/qt_test.h"

#include <map>
#include <set>
#include <utility>

namespace voice_rig {

inline Json routerCapabilities() {
    return json::parse(R"({"codecs":[{"kind":"audio","mimeType":"audio/opus","clockRate":48000,"channels":2,
        "preferredPayloadType":100,"parameters":{"useinbandfec":1},"rtcpFeedback":[]}],"headerExtensions":[]})");
}

inline Json transportInfo(const std::string& id) {
    Json info = json::parse(R"({"iceParameters":{"usernameFragment":"uf","password":"pw","iceLite":true},
        "iceCandidates":[{"foundation":"udp1","priority":1,"address":"127.0.0.1","protocol":"udp","port":40001,"type":"host"}],
        "dtlsParameters":{"role":"auto","fingerprints":[{"algorithm":"sha-256","value":"AB:CD"}]}})");
    info["id"] = id;
    return info;
}

class RecordingTransport : public sfu::Transport {
public:
    RecordingTransport(const Json& info, sfu::Direction direction, const bool* closeFails = nullptr)
        : Transport(json::requireString(info, "id"), direction), _closeFails(closeFails) {}
    void close() override {
        Transport::close();
        if (_closeFails && *_closeFails) throw AppError("the transport cannot close");
    }
    QCoro::Task<std::shared_ptr<sfu::Producer>> produce(sfu::ProduceOptions) override {
        co_return std::make_shared<sfu::Producer>();
    }
    QCoro::Task<std::shared_ptr<sfu::Consumer>> consume(sfu::ConsumeOptions) override {
        co_return std::make_shared<sfu::Consumer>();
    }
    // What the transport's ICE and DTLS layers would report.
    void reportState(const QString& state) { reportConnectionState(state); }

private:
    const bool* _closeFails;
};

inline AppUser user(const QString& id, const QString& name, const QString& tag,
                    std::optional<QString> displayName = std::nullopt) {
    return AppUser({.id = id,
                    .username = name,
                    .tag = tag,
                    .displayName = displayName,
                    .avatarUrl = std::nullopt,
                    .avatarEmoji = std::nullopt,
                    .avatarColor = std::nullopt,
                    .customStatus = std::nullopt,
                    .statusEmoji = std::nullopt,
                    .nameColor = std::nullopt,
                    .badges = std::vector<Badge>{},
                    .status = PresenceStatus::online});
}

struct CallRig : ScreenFixture {
    explicit CallRig(const QString& language = QStringLiteral("en")) : ScreenFixture(language) {
        engine.setSourceFactory([this](const webrtc::MicRequest&) {
            if (!micFailure.empty()) throw AppError(micFailure);
            return webrtc::MediaEngine::toneSource(440);
        });
        media.engine = &engine;
        media.transports = [this](const Json& info, sfu::Direction direction, const sfu::Device&) {
            auto t = std::make_shared<RecordingTransport>(info, direction, &closeFails);
            (direction == sfu::Direction::Send ? sendTransport : recvTransport) = t;
            return t;
        };
        replies["VOICE_JOIN"] = Json{{"rtpCapabilities", routerCapabilities()}};
        replies["VOICE_CONNECT_TRANSPORT"] = Json::object();
        replies["VOICE_PRODUCE"] = Json{{"producerId", "producer-1"}};
        QObject::connect(&service, &scripted::Service::frameReceived, &window,
                         [this](const QString& text) { answer(text); });
        state.currentUser = user(QStringLiteral("me"), QStringLiteral("me"), QStringLiteral("0001"));
    }

    // Opens the gateway of the state, as a sign-in does, and says "READY" on it.
    bool connect() {
        awaitTask(state._connectGateway());
        if (!QTest::qWaitFor(
                [this] { return state.gateway && state.gateway->isOpen() && service.openConnections() > 0; }, 5000))
            return false;
        service.push(Json{{"t", "READY"}, {"d", Json::object()}});
        return QTest::qWaitFor([this] { return state.gateway->isConnected(); }, 5000);
    }

    // Says "READY" on the next connection the state's gateway opens, once its reconnect delay has passed.
    bool reconnect() {
        const int open = service.gatewayAttempts();
        clock.advance(ReconnectBackoff::kMax);
        if (!QTest::qWaitFor(
                [&] {
                    return service.gatewayAttempts() > open && state.gateway->isOpen() && service.openConnections() > 0;
                },
                5000))
            return false;
        service.push(Json{{"t", "READY"}, {"d", Json::object()}});
        return QTest::qWaitFor([this] { return state.gateway->isConnected(); }, 5000);
    }

    // The frames of one type, as sent.
    QStringList sent(const QString& type) const {
        QStringList out;
        for (const QString& f : service.frames())
            if (json::optString(json::parse(f.toUtf8()), "t") == type) out << f;
        return out;
    }
    QStringList voiceFrames() const {
        QStringList out;
        for (const QString& f : service.frames()) {
            const QString t = json::optString(json::parse(f.toUtf8()), "t").value_or(QString());
            if (t == u"VOICE_STATE_UPDATE" || t == u"VOICE_LEAVE") out << f;
        }
        return out;
    }

    // Answers the requests held so far; later ones of those types are answered at once.
    void releaseHeld() {
        held.clear();
        const QStringList frames = std::exchange(heldFrames, {});
        for (const QString& f : frames) answer(f);
    }

    // A request type listed here gets no reply (until `releaseHeld`).
    std::set<std::string> held;
    QStringList heldFrames;
    // The transports of the latest join; closing them fails while `closeFails` is set.
    std::shared_ptr<RecordingTransport> sendTransport;
    std::shared_ptr<RecordingTransport> recvTransport;
    bool closeFails = false;
    std::map<std::string, Json> replies;
    std::string micFailure;
    webrtc::MediaEngine engine;
    VoiceMedia media;

private:
    void answer(const QString& text) {
        const Json frame = json::parse(text.toUtf8());
        const std::optional<QString> reqId = json::optString(frame, "reqId");
        const std::string type = json::optString(frame, "t").value_or(QString()).toStdString();
        if (!reqId) return;
        if (held.count(type)) {
            heldFrames << text;
            return;
        }
        Json data;
        if (type == "VOICE_CREATE_TRANSPORT") {
            data = transportInfo(frame["d"]["direction"].get<std::string>() + "-transport");
        } else if (auto it = replies.find(type); it != replies.end()) {
            data = it->second;
        } else {
            return;
        }
        service.push(Json{{"t", type}, {"reqId", reqId->toStdString()}, {"d", data}});
    }
};

}  // namespace voice_rig
