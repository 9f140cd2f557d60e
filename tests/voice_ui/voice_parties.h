#pragma once
// The parties of a real call that the voice suites share: users registered on the reference service, a tone for a
// microphone with a meter at the playout, and other users' devices in the call without a window.

#include "core/codec.h"
#include "core/gateway_client.h"
#include "support/await_task.h"
#include "voice/tone_meter.h"
#include "voice/voice_client.h"
#include "voice/webrtc/media_engine.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include "support/qt_test.h"

namespace voice_parties {

constexpr int kWindow = ToneMeter::kRate / 4;

struct Account {
    QString userId;
    QString deviceId;
    QString accessToken;
    QString refreshToken;
    Json user;
};

// Registers a user with a device of made-up keys (the call needs no encryption).
inline Account registerUser(const QString& restBase, const QString& name, int seed) {
    const auto key = [seed](int bytes, int salt) {
        return QString::fromLatin1(codec::toBase64(QByteArray(bytes, char(seed * 7 + salt))));
    };
    Json device{{"name", "desk"},
                {"platform", "linux"},
                {"registrationId", 100 + seed},
                {"identityKeyPublic", key(33, 1).toStdString()},
                {"signedPreKeyId", 1},
                {"signedPreKeyPublic", key(33, 2).toStdString()},
                {"signedPreKeySignature", key(64, 3).toStdString()},
                {"oneTimePreKeys", Json::array()}};
    Json body{{"username", name.toStdString()}, {"password", "long-enough-1"}, {"device", device}};
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(restBase + QStringLiteral("/auth/register")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = net.post(request, json::serialize(body));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000)) return {};
    const Json answer = json::parse(reply->readAll());
    reply->deleteLater();
    Account a;
    a.user = answer["user"];
    a.userId = json::requireString(a.user, "id");
    a.deviceId = json::requireString(answer["device"], "id");
    a.accessToken = json::requireString(answer, "accessToken");
    a.refreshToken = json::requireString(answer, "refreshToken");
    return a;
}

// A tone for a microphone and a meter at the playout, per party.
struct Audio {
    explicit Audio(double hz) {
        engine.setSourceFactory([hz](const webrtc::MicRequest&) { return webrtc::MediaEngine::toneSource(hz); });
        engine.setSinkFactory([](const QString&) {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", TRUE, nullptr);
            return sink;
        });
        engine.setPcmTap([this](const QString& peer, const std::int16_t* s, std::size_t n) { meter.feed(peer, s, n); });
    }
    ToneMeter meter;
    webrtc::MediaEngine engine;
};

// Another user's device in the call, without a window: its own gateway connection and voice client.
struct Headless {
    Headless(const QString& gatewayUrl, Account account, double hz)
        : account(std::move(account)),
          audio(hz),
          gateway([token = this->account.accessToken]() -> QCoro::Task<QString> { co_return token; },
                  []() -> QCoro::Task<bool> { co_return false; }, gatewayUrl) {
        // What this device is told of the voice states of others, by user id.
        gateway.on(QStringLiteral("VOICE_STATE_UPDATE"), [this](const Json& data) {
            voiceStates.insert_or_assign(json::requireString(data, "userId"), data);
        });
        gateway.on(QStringLiteral("VOICE_STATE_LEFT"), [this](const Json& data) {
            if (const Json* user = json::find(data, "userId"); user && user->is_string())
                voiceStates.erase(json::toQString(user->get<std::string>()));
        });
        gateway.connect();
    }
    // A signed-in REST call of this user; the reply's body.
    Json post(const QString& restBase, const QString& path, const Json& body) const {
        QNetworkAccessManager net;
        QNetworkRequest request(QUrl(restBase + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + account.accessToken.toUtf8());
        QNetworkReply* reply = net.post(request, json::serialize(body));
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000)) return {};
        const QByteArray text = reply->readAll();
        reply->deleteLater();
        return text.isEmpty() ? Json::object() : json::parse(text);
    }
    bool open() {
        return QTest::qWaitFor([this] { return gateway.isOpen(); }, 10000);
    }
    void join(const QString& channelId) {
        client = std::make_unique<VoiceClient>(gateway, VoiceMedia{&audio.engine, {}});
        awaitTask(client->join(channelId));
        Json state{{"channelId", channelId.toStdString()}, {"muted", false}, {"deafened", false}};
        gateway.send(QStringLiteral("VOICE_STATE_UPDATE"), state);
    }
    void leave() {
        awaitTask(client->leave());
        gateway.send(QStringLiteral("VOICE_STATE_UPDATE"), Json{{"channelId", nullptr}});
    }
    Account account;
    Audio audio;
    GatewayClient gateway;
    std::unique_ptr<VoiceClient> client;
    std::map<QString, Json> voiceStates;
};

inline bool hears(const ToneMeter& meter, const QString& peer, double hz) {
    return meter.amplitudeAt(peer, hz, kWindow) > 0.1;
}
// What a failed wait for a tone names: how much arrived, and how strong the tone was in the latest window.
inline QString heard(const ToneMeter& meter, const QString& peer, double hz) {
    return QStringLiteral("%1 samples received from %2, amplitude %3 at %4 Hz")
        .arg(meter.received(peer))
        .arg(peer)
        .arg(meter.amplitudeAt(peer, hz, kWindow))
        .arg(hz);
}
inline bool silent(const ToneMeter& meter, const QString& peer, double hz) {
    return meter.amplitudeAt(peer, hz, kWindow) < 0.01;
}

}  // namespace voice_parties

// Waits until `meter` hears the tone of `hz` from `peer` (or hears it no more); a wait that fails says how much
// arrived from the peer and how strong the tone was.
#define TRY_HEARS(meter, peer, hz, ms)                               \
    QTRY_VERIFY2_WITH_TIMEOUT(voice_parties::hears(meter, peer, hz), \
                              qPrintable(voice_parties::heard(meter, peer, hz)), ms)
#define TRY_SILENT(meter, peer, hz, ms)                               \
    QTRY_VERIFY2_WITH_TIMEOUT(voice_parties::silent(meter, peer, hz), \
                              qPrintable(voice_parties::heard(meter, peer, hz)), ms)
