// The voice client against a scripted gateway and recording transports; the microphone is a generated tone, so
// opening, muting and releasing it is real.

#include "core/async.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "voice/voice_client.h"
#include "voice/webrtc/media_engine.h"

#include "core/preferences.h"

#include <QSignalSpy>
#include "support/qt_test.h"

#include <atomic>
#include <chrono>
#include <thread>

Q_DECLARE_METATYPE(Json)

namespace {

// Router capabilities with stereo opus at 48000 Hz, the one codec the device accepts for producing
// audio. Its single transport-cc feedback entry survives the match.
Json routerCapabilities() {
    return json::parse(R"({"codecs":[{"kind":"audio","mimeType":"audio/opus","clockRate":48000,"channels":2,
        "preferredPayloadType":100,"parameters":{"useinbandfec":1},"rtcpFeedback":[{"type":"transport-cc"}]}],
        "headerExtensions":[]})");
}

// The ICE password is a distinct string, so joinRunsItsStepsInOrder can check that no log line
// contains it. The id names the transport, for example send-transport.
Json transportInfo(const std::string& id) {
    Json info = json::parse(R"({"iceParameters":{"usernameFragment":"uf","password":"s3cret-ice-pwd","iceLite":true},
        "iceCandidates":[{"foundation":"udp1","priority":1076302079,"address":"127.0.0.1","protocol":"udp","port":40001,"type":"host"}],
        "dtlsParameters":{"role":"auto","fingerprints":[{"algorithm":"sha-256","value":"AB:CD"}]}})");
    info["id"] = id;
    return info;
}

// The gateway as the voice client sees it: every request is recorded and, unless held, answered at once from
// `replies` (a reply that is a string fails the request with that text).
class ScriptedChannel : public VoiceSignalChannel {
public:
    struct Request {
        QString type;
        Json data;
        Completer<Json> reply;
    };

    // The default replies let a join, a produce and a consume succeed. VOICE_CREATE_TRANSPORT has
    // no entry because answer builds its reply from the requested direction.
    ScriptedChannel() {
        replies[QStringLiteral("VOICE_JOIN")] = Json{{"rtpCapabilities", routerCapabilities()}};
        replies[QStringLiteral("VOICE_CONNECT_TRANSPORT")] = Json::object();
        replies[QStringLiteral("VOICE_PRODUCE")] = Json{{"producerId", "producer-1"}};
        replies[QStringLiteral("VOICE_CONSUME")] =
            Json{{"id", "consumer-1"}, {"kind", "audio"}, {"rtpParameters", Json{{"codecs", Json::array()}}}};
    }

    void on(const QString& type, Handler handler) override { handlers.emplace_back(type, std::move(handler)); }
    // The frame is recorded before the failure is thrown, so a leave whose send fails still shows
    // one VOICE_LEAVE in sent.
    void send(const QString& type, Json data) override {
        sent.emplace_back(type, std::move(data));
        if (sendFails) throw AppError("the gateway is gone");
    }
    // Each request is kept in shared storage, so one held here can be answered later through
    // requests. failFirst is checked before holdIndex: a request of a failing type is failed at
    // once even at the held position. Only a request at holdIndex stays open.
    QCoro::Task<Json> request(QString type, Json data) override {
        auto r = std::make_shared<Request>(Request{type, data, {}});
        requests.push_back(r);
        const int index = int(requests.size()) - 1;
        if (auto busy = failFirst.find(type); busy != failFirst.end() && busy->second > 0) {
            --busy->second;
            r->reply.fail(AppError("the unit is busy"));
        } else if (index != holdIndex) {
            answer(*r);
        }
        co_return co_await r->reply.future();
    }

    // A transport request gets info whose id is its direction plus -transport. With
    // consumerPerProducer, a consume of p1 gets consumer c-p1. Otherwise the scripted reply is
    // used: a string fails the request with that text, and a type with no reply fails as well.
    void answer(Request& r) {
        if (r.type == QLatin1String("VOICE_CREATE_TRANSPORT")) {
            r.reply.complete(transportInfo(r.data["direction"].get<std::string>() + "-transport"));
            return;
        }
        if (r.type == QLatin1String("VOICE_CONSUME") && consumerPerProducer) {
            const std::string producer = r.data["producerId"].get<std::string>();
            r.reply.complete(Json{{"id", "c-" + producer}, {"kind", "audio"}, {"rtpParameters", Json::object()}});
            return;
        }
        auto it = replies.find(r.type);
        if (it == replies.end()) {
            r.reply.fail(AppError("no reply scripted"));
        } else if (it->second.is_string()) {
            r.reply.fail(AppError(it->second.get<std::string>()));
        } else {
            r.reply.complete(it->second);
        }
    }

    // Calls, in registration order, every handler the client registered for this type, as an event
    // from the gateway would.
    void emitEvent(const QString& type, const Json& data) {
        for (auto& [t, h] : handlers)
            if (t == type) h(data);
    }

    QStringList requestTypes() const {
        QStringList out;
        for (const auto& r : requests) out << r->type;
        return out;
    }

    // At -1 nothing is held. Otherwise the request at that position in requests stays unanswered
    // until a test passes it to answer.
    int holdIndex = -1;
    bool sendFails = false;
    // The next requests of a type that fail before the type is answered again, by type.
    std::map<QString, int> failFirst;
    // "VOICE_CONSUME" answers with the consumer id "c-" followed by the producer id.
    bool consumerPerProducer = false;
    // Replies by request type. Tests replace an entry to script a failure (a string) or an odd
    // reply.
    std::map<QString, Json> replies;
    std::vector<std::shared_ptr<Request>> requests;
    std::vector<std::pair<QString, Json>> sent;
    std::vector<std::pair<QString, Handler>> handlers;
};

// A transport that records what it is asked to do and lets the test raise its events.
class RecordingTransport : public sfu::Transport {
public:
    // The id comes from the info's id field, as the client's transport factory would read it.
    RecordingTransport(const Json& info, sfu::Direction direction)
        : Transport(json::requireString(info, "id"), direction) {}

    // Records the options and hands back a fresh producer, without any negotiation and without
    // raising the produce event.
    QCoro::Task<std::shared_ptr<sfu::Producer>> produce(sfu::ProduceOptions options) override {
        produced.push_back(options);
        co_return std::make_shared<sfu::Producer>();
    }
    QCoro::Task<std::shared_ptr<sfu::Consumer>> consume(sfu::ConsumeOptions options) override {
        consumed.push_back(options);
        co_return std::make_shared<sfu::Consumer>();
    }
    void closeConsumer(const QString& consumerId) override { closedConsumers << consumerId; }
    // The base close runs and the count rises before the failure is thrown. A failing close
    // therefore still leaves the transport closed and counted once.
    void close() override {
        ++closeCount;
        Transport::close();
        if (closeFails) throw AppError("the transport cannot close");
    }

    // These raise the base class's connect and produce events the way the engine would. Tests use
    // them to reach the client's handlers and see what those handlers request.
    QCoro::Task<> raiseConnect(Json dtls) { return emitConnect(std::move(dtls)); }
    QCoro::Task<QString> raiseProduce(QString kind, Json rtp) { return emitProduce(kind, rtp, Json::object()); }

    std::vector<sfu::ProduceOptions> produced;
    std::vector<sfu::ConsumeOptions> consumed;
    QStringList closedConsumers;
    int closeCount = 0;
    bool closeFails = false;
};

// Collects the diagnostic lines written while it exists.
class LogCapture {
public:
    // qInstallMessageHandler takes a plain function, so the lambda captures nothing and appends to
    // the static list. The constructor clears that list, so lines written before the capture is
    // made are not seen.
    LogCapture() {
        lines().clear();
        _previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); });
    }
    // Restores whatever handler was installed before, so a capture confines its effect to its own
    // scope.
    ~LogCapture() { qInstallMessageHandler(_previous); }
    static QStringList& lines() {
        static QStringList all;
        return all;
    }

private:
    QtMessageHandler _previous;
};

// Builds a client whose microphone is a 440 Hz tone and whose transports are recording ones. The
// transport factory keeps the last one made for each direction in send and recv. These stay null
// until the join asks for them, which tests use to tell how far a join got.
struct Fixture {
    Fixture() {
        // Every microphone request is recorded and micOpening is set before the optional delay. A
        // test can therefore see the microphone opening while micDelayMs holds it there. A
        // non-empty micFailure makes the opening throw.
        engine.setSourceFactory([this](const webrtc::MicRequest& request) {
            requestsSeen.push_back(request);
            micOpening = true;
            if (micDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(micDelayMs));
            if (!micFailure.isEmpty()) throw AppError(micFailure);
            return webrtc::MediaEngine::toneSource(440);
        });
        media.engine = &engine;
        media.clock = &clock;
        media.transports = [this](const Json& info, sfu::Direction direction, const sfu::Device&) {
            auto t = std::make_shared<RecordingTransport>(info, direction);
            (direction == sfu::Direction::Send ? send : recv) = t;
            return t;
        };
        // Made last, once media has its engine, clock and transport factory.
        client = std::make_unique<VoiceClient>(channel, media);
    }

    void join() { awaitTask(client->join(QStringLiteral("channel-7"))); }
    // Counts requests of one type over the whole life of the fixture, join requests included.
    int requestsOf(const QString& type) const { return int(channel.requestTypes().count(type)); }

    // The pauses between attempts run on it.
    FakeClock clock;
    webrtc::MediaEngine engine;
    VoiceMedia media;
    ScriptedChannel channel;
    // Declared after the channel, engine and clock it refers to, so it is destroyed before them.
    std::unique_ptr<VoiceClient> client;
    std::shared_ptr<RecordingTransport> send;
    std::shared_ptr<RecordingTransport> recv;
    std::vector<webrtc::MicRequest> requestsSeen;
    std::atomic<bool> micOpening{false};
    int micDelayMs = 0;
    QString micFailure;
};

}  // namespace

class TestVoiceClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test starts with no preferences file and no stored microphone, so the default
    // constraints apply unless a row stores an id.
    void init() {
        Preferences::useFile(QString());
        Preferences::remove(QStringLiteral("preferred_mic_device_id"));
    }
    // Every test must end with no live track, so any path that keeps the microphone open fails
    // here.
    void cleanup() { QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 0); }

    void joinRunsItsStepsInOrder() {
        Fixture f;
        QSignalSpy changed(f.client.get(), &ChangeNotifier::changed);
        LogCapture log;
        f.join();

        // A join makes exactly three requests: the channel join, then the send and then the recv
        // transport. Connect and produce requests come only from transport events, which the
        // recording transports never raise on their own.
        QCOMPARE(f.channel.requestTypes(),
                 (QStringList{"VOICE_JOIN", "VOICE_CREATE_TRANSPORT", "VOICE_CREATE_TRANSPORT"}));
        QCOMPARE(f.channel.requests[0]->data, (Json{{"channelId", "channel-7"}}));
        QCOMPARE(f.channel.requests[1]->data, (Json{{"direction", "send"}}));
        QCOMPARE(f.channel.requests[2]->data, (Json{{"direction", "recv"}}));
        QVERIFY(f.client->device()->loaded());
        QCOMPARE(f.client->sendTransport()->id(), QStringLiteral("send-transport"));
        QCOMPARE(f.client->recvTransport()->id(), QStringLiteral("recv-transport"));

        // The microphone's first audio track goes to the sending transport as "mic"; the join notifies once.
        QCOMPARE(f.send->produced.size(), std::size_t(1));
        QCOMPARE(f.send->produced[0].source, QStringLiteral("mic"));
        QCOMPARE(f.send->produced[0].track, f.client->localStream()->getAudioTracks().front());
        QCOMPARE(f.send->produced[0].stream, f.client->localStream());
        QCOMPARE(changed.count(), 1);
        QVERIFY(f.channel.sent.empty());

        // Every line is a "[VOICE] " line, and the transports are printed without their ICE password.
        QVERIFY(!log.lines().isEmpty());
        for (const QString& line : log.lines()) {
            QVERIFY2(line.startsWith(QLatin1String("[VOICE] ")), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("s3cret-ice-pwd")), qPrintable(line));
        }
        QVERIFY(log.lines().contains(QStringLiteral("[VOICE] join() start channelId=channel-7")));
        QVERIFY(log.lines().contains(QStringLiteral("[VOICE] send transport created id=send-transport")));
        QVERIFY(log.lines().contains(QStringLiteral("[VOICE] getUserMedia ok, tracks=1")));
        // The transport info is logged with its other fields, here usernameFragment; only the ICE
        // password is kept out.
        QVERIFY(
            log.lines().filter(QStringLiteral("[VOICE] send transport info=")).front().contains("usernameFragment"));
        awaitTask(f.client->leave());
    }

    void microphoneConstraints_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("storeIt");
        QTest::addColumn<QString>("constraints");
        QTest::addColumn<QString>("exactId");
        QTest::newRow("no id stored") << QString() << false << R"({"audio":true,"video":false})" << QString();
        QTest::newRow("id stored") << "abc" << true << R"({"audio":{"deviceId":{"exact":"abc"}},"video":false})"
                                   << "abc";
        QTest::newRow("empty id stored") << "" << true << R"({"audio":true,"video":false})" << QString();
    }
    void microphoneConstraints() {
        QFETCH(QString, stored);
        QFETCH(bool, storeIt);
        QFETCH(QString, constraints);
        QFETCH(QString, exactId);
        if (storeIt) Preferences::setString(QStringLiteral("preferred_mic_device_id"), stored);
        // An empty stored id counts as none: micConstraints asks for any audio device, and the
        // engine gets no exact device id.
        QCOMPARE(VoiceClient::micConstraints(Preferences::getString(QStringLiteral("preferred_mic_device_id"))),
                 json::parse(constraints.toUtf8()));
        // The engine opens exactly the stored device.
        Fixture f;
        f.join();
        QCOMPARE(f.requestsSeen.size(), std::size_t(1));
        QCOMPARE(f.requestsSeen[0].exactDeviceId.value_or(QString()), exactId);
        QCOMPARE(f.requestsSeen[0].exactDeviceId.has_value(), !exactId.isEmpty());
        awaitTask(f.client->leave());
    }

    void joinFails_data() {
        QTest::addColumn<QString>("failingType");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("micFailure");
        QTest::addColumn<bool>("builtTransports");
        QTest::newRow("join refused") << "VOICE_JOIN"
                                      << R"("not a member")"
                                      << "" << false;
        QTest::newRow("join reply without capabilities") << "VOICE_JOIN"
                                                         << R"({})"
                                                         << "" << false;
        QTest::newRow("capabilities not a map") << "VOICE_JOIN"
                                                << R"({"rtpCapabilities":[1]})"
                                                << "" << false;
        QTest::newRow("microphone refused") << ""
                                            << ""
                                            << "NotAllowedError: denied" << true;
    }
    // Rows that fail at VOICE_JOIN fail before any transport exists, so send stays null. The
    // microphone row fails after both transports were made, and each must then be closed exactly
    // once.
    void joinFails() {
        QFETCH(QString, failingType);
        QFETCH(QString, reply);
        QFETCH(QString, micFailure);
        QFETCH(bool, builtTransports);
        Fixture f;
        if (!failingType.isEmpty()) f.channel.replies[failingType] = json::parse(reply.toUtf8());
        f.micFailure = micFailure;
        QVERIFY_THROWS_EXCEPTION(AppError, f.join());
        // The failed join is left: the service is told once, what was built is closed and dropped.
        QCOMPARE(f.channel.sent.size(), std::size_t(1));
        QCOMPARE(f.channel.sent[0].first, QStringLiteral("VOICE_LEAVE"));
        QVERIFY(f.client->left());
        QCOMPARE(f.send != nullptr, builtTransports);
        if (builtTransports) {
            QCOMPARE(f.send->closeCount, 1);
            QCOMPARE(f.recv->closeCount, 1);
        }
        QVERIFY(!f.client->device() && !f.client->sendTransport() && !f.client->recvTransport());
        QVERIFY(!f.client->localStream());
    }

    // A leave whose first step fails still does every other step, then reports the failure.
    void leaveDoesEveryStepWhenOneFails_data() {
        QTest::addColumn<bool>("sendFails");
        QTest::addColumn<bool>("closeFails");
        QTest::newRow("the frame cannot be sent") << true << false;
        QTest::newRow("a transport fails to close") << false << true;
        QTest::newRow("both") << true << true;
    }
    void leaveDoesEveryStepWhenOneFails() {
        QFETCH(bool, sendFails);
        QFETCH(bool, closeFails);
        Fixture f;
        f.join();
        f.channel.sendFails = sendFails;
        f.send->closeFails = closeFails;
        const auto track = f.client->localStream()->getAudioTracks().front();
        // The failure surfaces only after the steps have run: sendFails breaks the VOICE_LEAVE
        // frame, closeFails the send transport's close.
        QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(f.client->leave()));
        QCOMPARE(f.channel.sent.size(), std::size_t(1));
        QCOMPARE(f.recv->closeCount, 1);
        QVERIFY(track->ended());
        QVERIFY(!f.client->device() && !f.client->sendTransport() && !f.client->recvTransport());
        QVERIFY(f.client->left());
    }

    // Deafening mutes the playout of the receiving transport, whether it exists yet or not, and leaving clears it.
    void deafenMutesThePlayout_data() {
        QTest::addColumn<bool>("beforeJoin");
        QTest::newRow("while in the call") << false;
        QTest::newRow("before the join") << true;
    }
    void deafenMutesThePlayout() {
        QFETCH(bool, beforeJoin);
        Fixture f;
        QSignalSpy changed(f.client.get(), &ChangeNotifier::changed);
        // Deafening before the join must still reach the receiving transport once the join creates
        // it.
        if (beforeJoin) f.client->setDeafened(true);
        f.join();
        if (!beforeJoin) {
            QVERIFY(!f.recv->playoutMuted());
            f.client->setDeafened(true);
        }
        QVERIFY(f.client->deafened());
        QVERIFY(f.recv->playoutMuted());
        // Only what is heard changes: the microphone and the sending side stay as they are.
        QVERIFY(!f.send->playoutMuted());
        QVERIFY(!f.client->muted());
        QVERIFY(f.client->localStream()->getAudioTracks().front()->enabled());
        QVERIFY(f.channel.sent.empty());
        const int notified = changed.count();
        // Setting the same value again is a no-op and must not notify.
        f.client->setDeafened(true);
        QCOMPARE(changed.count(), notified);
        f.client->setDeafened(false);
        QVERIFY(!f.recv->playoutMuted());
        // Left while deafened, the client no longer reports itself deafened afterwards.
        f.client->setDeafened(true);
        awaitTask(f.client->leave());
        QVERIFY(!f.client->deafened());
    }

    void connectHandler_data() {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("send, answered") << "send" << true;
        QTest::newRow("recv, answered") << "recv" << true;
        QTest::newRow("send, refused") << "send" << false;
        QTest::newRow("recv, refused") << "recv" << false;
    }
    void connectHandler() {
        QFETCH(QString, direction);
        QFETCH(bool, succeeds);
        Fixture f;
        f.join();
        // A string reply makes the scripted channel fail the request with this text, which the log
        // line must carry.
        if (!succeeds) f.channel.replies[QStringLiteral("VOICE_CONNECT_TRANSPORT")] = "dtls refused";
        auto& transport = direction == QLatin1String("send") ? f.send : f.recv;
        const Json dtls{{"role", "client"},
                        {"fingerprints", Json::array({Json{{"algorithm", "sha-256"}, {"value", "01"}}})}};
        LogCapture log;
        if (succeeds) {
            // The connect event becomes a VOICE_CONNECT_TRANSPORT request carrying the transport's
            // direction and its DTLS parameters. A refusal is rethrown to the transport and logged
            // once.
            awaitTask(transport->raiseConnect(dtls));
        } else {
            QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(transport->raiseConnect(dtls)));
            const QString failed = QStringLiteral("[VOICE] ") + direction + " transport connect FAILED: dtls refused";
            QVERIFY2(log.lines().filter(failed).size() == 1, qPrintable(log.lines().join('\n')));
        }
        const auto& last = f.channel.requests.back();
        QCOMPARE(last->type, QStringLiteral("VOICE_CONNECT_TRANSPORT"));
        QCOMPARE(last->data, (Json{{"direction", direction.toStdString()}, {"dtlsParameters", dtls}}));
        awaitTask(f.client->leave());
    }

    void produceHandler_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("producerId");
        QTest::newRow("answered") << R"({"producerId":"p-9"})"
                                  << "p-9";
        QTest::newRow("refused") << R"("cannot produce")"
                                 << "";
        QTest::newRow("reply without id") << R"({})"
                                          << "";
    }
    void produceHandler() {
        QFETCH(QString, reply);
        QFETCH(QString, producerId);
        Fixture f;
        f.join();
        // Set after the join, so only the produce raised below meets this reply.
        f.channel.replies[QStringLiteral("VOICE_PRODUCE")] = json::parse(reply.toUtf8());
        const Json rtp{{"mid", "0"}, {"encodings", Json::array({Json{{"ssrc", 1234}}})}};
        if (producerId.isEmpty()) {
            // A refusal and a reply without producerId both throw back to the transport rather
            // than hand it an empty id.
            QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(f.send->raiseProduce(QStringLiteral("audio"), rtp)));
        } else {
            QCOMPARE(awaitTask(f.send->raiseProduce(QStringLiteral("audio"), rtp)), producerId);
        }
        QCOMPARE(f.channel.requests.back()->type, QStringLiteral("VOICE_PRODUCE"));
        // The request carries the kind and rtp parameters but not the empty app data that
        // raiseProduce passes.
        QCOMPARE(f.channel.requests.back()->data, (Json{{"kind", "audio"}, {"rtpParameters", rtp}}));
        awaitTask(f.client->leave());
    }

    void consumeKind_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("kind");
        QTest::newRow("video") << R"({"id":"c1","kind":"video","rtpParameters":{"mid":"1"}})"
                               << "video";
        QTest::newRow("audio") << R"({"id":"c1","kind":"audio","rtpParameters":{"mid":"1"}})"
                               << "audio";
        QTest::newRow("other kind") << R"({"id":"c1","kind":"screen","rtpParameters":{"mid":"1"}})"
                                    << "audio";
        QTest::newRow("no kind") << R"({"id":"c1","rtpParameters":{"mid":"1"}})"
                                 << "audio";
    }
    // Only video is consumed as video; any other kind, or none, is consumed as audio. The stream
    // is stored under the announcing device with id remote-<device>, and the client notifies once.
    void consumeKind() {
        QFETCH(QString, reply);
        QFETCH(QString, kind);
        Fixture f;
        f.join();
        f.channel.replies[QStringLiteral("VOICE_CONSUME")] = json::parse(reply.toUtf8());
        QSignalSpy changed(f.client.get(), &ChangeNotifier::changed);
        f.channel.emitEvent(QStringLiteral("VOICE_NEW_PRODUCER"),
                            Json{{"producerId", "prod-5"}, {"deviceId", "dev-2"}});
        // The consume runs after the event returns, so the test waits for it rather than checking
        // at once.
        QTRY_COMPARE(f.recv->consumed.size(), std::size_t(1));

        QCOMPARE(f.channel.requests.back()->type, QStringLiteral("VOICE_CONSUME"));
        QCOMPARE(f.channel.requests.back()->data,
                 (Json{{"producerId", "prod-5"}, {"rtpCapabilities", f.client->device()->rtpCapabilities()}}));
        const sfu::ConsumeOptions& c = f.recv->consumed[0];
        QCOMPARE(c.kind, kind);
        QCOMPARE(c.id, QStringLiteral("c1"));
        QCOMPARE(c.producerId, QStringLiteral("prod-5"));
        QCOMPARE(c.peerId, QStringLiteral("dev-2"));
        QCOMPARE(c.rtpParameters, (Json{{"mid", "1"}}));
        QCOMPARE(f.client->remoteStreams().at(QStringLiteral("dev-2"))->id(), QStringLiteral("remote-dev-2"));
        QCOMPARE(changed.count(), 1);
        awaitTask(f.client->leave());
    }

    void consumeFailureStoresNothing_data() {
        QTest::addColumn<QString>("reply");
        QTest::newRow("refused") << R"("no such producer")";
        QTest::newRow("reply without id") << R"({"kind":"audio","rtpParameters":{}})";
        QTest::newRow("reply without rtpParameters") << R"({"id":"c1","kind":"audio"})";
    }
    void consumeFailureStoresNothing() {
        QFETCH(QString, reply);
        Fixture f;
        f.join();
        f.channel.replies[QStringLiteral("VOICE_CONSUME")] = json::parse(reply.toUtf8());
        f.channel.emitEvent(QStringLiteral("VOICE_NEW_PRODUCER"),
                            Json{{"producerId", "prod-5"}, {"deviceId", "dev-2"}});
        // One pass of the loop lets the consume request go out and its immediate answer be
        // handled.
        QCoreApplication::processEvents();
        QCOMPARE(f.channel.requests.back()->type, QStringLiteral("VOICE_CONSUME"));
        // A refused, id-less or rtpParameters-less reply leaves no consumer on the transport and
        // no stream.
        QVERIFY(f.recv->consumed.empty());
        QVERIFY(f.client->remoteStreams().empty());
        awaitTask(f.client->leave());
    }

    // A consume the unit fails is asked again after a growing pause, a bounded number of times, while the producer
    // is still wanted; each failure is a "[VOICE]" line.
    void failedConsumeIsTriedAgain_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<int>("logLines");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("fails once") << 1 << "" << 2 << true << 1
                                    << "(attempt 1 of 4): the unit is busy; trying again in 250 ms";
        QTest::newRow("fails three times")
            << 3 << "" << 4 << true << 3 << "(attempt 3 of 4): the unit is busy; trying again in 1000 ms";
        QTest::newRow("fails every time")
            << 4 << "" << 4 << false << 4 << "(attempt 4 of 4): the unit is busy; giving up, the peer is not heard";
        QTest::newRow("the peer leaves during the pause")
            << 1 << "peer left" << 1 << false << 1 << "(attempt 1 of 4): the unit is busy; trying again in 250 ms";
        QTest::newRow("the client leaves during the pause")
            << 1 << "left" << 1 << false << 1 << "(attempt 1 of 4): the unit is busy; trying again in 250 ms";
        QTest::newRow("the peer produces anew during the pause")
            << 1 << "produced anew" << 1 << false << 1 << "(attempt 1 of 4): the unit is busy; trying again in 250 ms";
    }
    // The pause doubles from kConsumeRetryPause: the rows log 250 ms after attempt 1 and 1000 ms
    // after attempt 3, so 250, 500 and then 1000 ms. After the fourth failure the client gives up.
    void failedConsumeIsTriedAgain() {
        QFETCH(int, failures);
        QFETCH(QString, meanwhile);
        QFETCH(int, attempts);
        QFETCH(bool, consumed);
        QFETCH(int, logLines);
        QFETCH(QString, lastLine);
        Fixture f;
        f.join();
        // The first failures requests of VOICE_CONSUME fail with the unit is busy, and the ones
        // after are answered.
        f.channel.failFirst[QStringLiteral("VOICE_CONSUME")] = failures;
        LogCapture log;
        f.channel.emitEvent(QStringLiteral("VOICE_NEW_PRODUCER"), Json{{"producerId", "p1"}, {"deviceId", "dev-2"}});
        QCoreApplication::processEvents();
        // The first attempt is made at once, before any pause.
        QCOMPARE(f.requestsOf(QStringLiteral("VOICE_CONSUME")), 1);
        if (meanwhile == QLatin1String("peer left"))
            f.channel.emitEvent(QStringLiteral("VOICE_PEER_LEFT"), Json{{"deviceId", "dev-2"}});
        if (meanwhile == QLatin1String("left")) awaitTask(f.client->leave());
        if (meanwhile == QLatin1String("produced anew")) {
            // The new producer is consumed at once (the unit answers it); the one waiting to be tried is not.
            f.channel.failFirst[QStringLiteral("VOICE_CONSUME")] = 0;
            f.channel.emitEvent(QStringLiteral("VOICE_NEW_PRODUCER"),
                                Json{{"producerId", "p2"}, {"deviceId", "dev-2"}});
            QCoreApplication::processEvents();
            // The new producer's consume is one more request, while p1's waiting retry is never
            // sent. With one failure that makes 1 + 1 = 2 requests.
            ++attempts;
        }
        // Past every pause there could be.
        for (int i = 0; i < VoiceClient::kConsumeAttempts; ++i) {
            // Advancing by the base pause times 2^i for each possible attempt passes every pause
            // there could be, whatever the row. With the 250 ms base that is 250, 500, 1000 and
            // 2000 ms.
            f.clock.advance(VoiceClient::kConsumeRetryPause * (1 << i));
            QCoreApplication::processEvents();
        }
        QCOMPARE(f.requestsOf(QStringLiteral("VOICE_CONSUME")), attempts);
        QStringList consumedProducers;
        if (f.recv)
            for (const sfu::ConsumeOptions& c : f.recv->consumed) consumedProducers << c.producerId;
        QCOMPARE(consumedProducers.contains(QStringLiteral("p1")), consumed);
        // dev-2 has a stream only if p1 was finally consumed, or if p2 replaced it during the
        // pause.
        QCOMPARE(f.client->remoteStreams().contains(QStringLiteral("dev-2")),
                 consumed || meanwhile == QLatin1String("produced anew"));
        const QStringList lines = log.lines().filter(QStringLiteral("[VOICE] VOICE_CONSUME of producer p1 of dev-2"));
        QCOMPARE(int(lines.size()), logLines);
        QVERIFY2(lines.last().endsWith(lastLine), qPrintable(lines.join('\n')));
        if (!f.client->left()) awaitTask(f.client->leave());
    }

    void producersOfOneDeviceReplaceAndPeerLeftRemoves() {
        Fixture f;
        f.join();
        auto produced = [&](const char* producer, const char* device) {
            f.channel.emitEvent(QStringLiteral("VOICE_NEW_PRODUCER"),
                                Json{{"producerId", producer}, {"deviceId", device}});
        };
        produced("p1", "dev-2");
        QTRY_COMPARE(f.client->remoteStreams().size(), std::size_t(1));
        const auto first = f.client->remoteStreams().at(QStringLiteral("dev-2"));
        produced("p2", "dev-3");
        // A second producer from dev-2 gets a stream of its own that takes the place of dev-2's
        // first.
        produced("p3", "dev-2");
        QTRY_COMPARE(f.recv->consumed.size(), std::size_t(3));
        QCOMPARE(f.client->remoteStreams().size(), std::size_t(2));
        QVERIFY(f.client->remoteStreams().at(QStringLiteral("dev-2")) != first);

        QSignalSpy changed(f.client.get(), &ChangeNotifier::changed);
        f.channel.emitEvent(QStringLiteral("VOICE_PEER_LEFT"), Json{{"deviceId", "dev-2"}});
        // A peer leaving drops its stream at once and notifies once.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.client->remoteStreams().size(), std::size_t(1));
        QVERIFY(f.client->remoteStreams().contains(QStringLiteral("dev-3")));
        // Nothing is closed for a departed peer.
        QCOMPARE(f.recv->closeCount, 0);
        awaitTask(f.client->leave());
    }

    // Announcements as "producer@device" (or "left@device"), handled one after the other; "hold" keeps the unit's
    // answers to "VOICE_CONSUME" back until every announcement has arrived.
    void eachProducerIsReceivedOnce_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<QStringList>("consumed");
        QTest::addColumn<QStringList>("closed");
        QTest::addColumn<QStringList>("devices");
        QTest::newRow("announced twice") << QStringList{"p1@d2", "p1@d2"} << false << QStringList{"p1"} << QStringList{}
                                         << QStringList{"d2"};
        QTest::newRow("announced twice while the first is set up")
            << QStringList{"p1@d2", "p1@d2"} << true << QStringList{"p1"} << QStringList{} << QStringList{"d2"};
        QTest::newRow("two devices, each announced twice")
            << QStringList{"p1@d2", "p2@d3", "p2@d3", "p1@d2"} << true << QStringList{"p1", "p2"} << QStringList{}
            << QStringList{"d2", "d3"};
        QTest::newRow("a device produces anew") << QStringList{"p1@d2", "p3@d2"} << false << QStringList{"p1", "p3"}
                                                << QStringList{"c-p1"} << QStringList{"d2"};
        QTest::newRow("a device produces anew before the first is set up")
            << QStringList{"p1@d2", "p3@d2"} << true << QStringList{"p3"} << QStringList{} << QStringList{"d2"};
        QTest::newRow("the old producer announced again after the new one")
            << QStringList{"p1@d2", "p3@d2", "p1@d2"} << false << QStringList{"p1", "p3"} << QStringList{"c-p1"}
            << QStringList{"d2"};
        QTest::newRow("a device that left and came back")
            << QStringList{"p1@d2", "left@d2", "p4@d2"} << false << QStringList{"p1", "p4"} << QStringList{}
            << QStringList{"d2"};
    }
    // Each entry is one announcement, or a peer leaving. With hold, the consume an announcement
    // causes is held by pointing holdIndex at the next request position. An announcement that
    // makes no request leaves holdIndex past the end, so nothing is collected for it.
    void eachProducerIsReceivedOnce() {
        QFETCH(QStringList, events);
        QFETCH(bool, hold);
        QFETCH(QStringList, consumed);
        QFETCH(QStringList, closed);
        QFETCH(QStringList, devices);
        Fixture f;
        f.join();
        f.channel.consumerPerProducer = true;
        std::vector<std::shared_ptr<ScriptedChannel::Request>> held;
        for (const QString& event : events) {
            // Splits an entry like p1@d2 into producer p1 and device d2.
            const QString producer = event.section(u'@', 0, 0), device = event.section(u'@', 1, 1);
            if (producer == QLatin1String("left")) {
                f.channel.emitEvent(QStringLiteral("VOICE_PEER_LEFT"), Json{{"deviceId", device.toStdString()}});
                continue;
            }
            if (hold) f.channel.holdIndex = int(f.channel.requests.size());
            f.channel.emitEvent(QStringLiteral("VOICE_NEW_PRODUCER"),
                                Json{{"producerId", producer.toStdString()}, {"deviceId", device.toStdString()}});
            QCoreApplication::processEvents();
            if (hold && f.channel.holdIndex < int(f.channel.requests.size()))
                held.push_back(f.channel.requests[std::size_t(f.channel.holdIndex)]);
        }
        // The held requests are answered in order only after every announcement, so later
        // announcements act while earlier consumes are still open. For example, p1 then p3 on d2
        // with hold ends with only p3 consumed.
        for (const auto& r : held) f.channel.answer(*r);
        QCoreApplication::processEvents();
        // A second pass gives work queued during the first a turn, so every answered consume has
        // finished before the checks.
        QCoreApplication::processEvents();

        QStringList seen;
        for (const sfu::ConsumeOptions& c : f.recv->consumed) seen << c.producerId;
        QCOMPARE(seen, consumed);
        QCOMPARE(f.recv->closedConsumers, closed);
        QStringList streams;
        for (const auto& [device, stream] : f.client->remoteStreams()) streams << device;
        QCOMPARE(streams, devices);
        awaitTask(f.client->leave());
    }

    void muteTwiceRestores() {
        Fixture f;
        f.join();
        const auto track = f.client->localStream()->getAudioTracks().front();
        QSignalSpy changed(f.client.get(), &ChangeNotifier::changed);
        f.client->toggleMute();
        QVERIFY(f.client->muted());
        QVERIFY(!track->enabled());
        f.client->toggleMute();
        QVERIFY(!f.client->muted());
        QVERIFY(track->enabled());
        QCOMPARE(changed.count(), 2);
        // Muting is the voice panel's to report: nothing goes out.
        QVERIFY(f.channel.sent.empty());
        // Still only the three requests of the join.
        QCOMPARE(f.channel.requests.size(), std::size_t(3));
        awaitTask(f.client->leave());
    }

    void leaveSendsAnEmptyFrameAndReleases() {
        Fixture f;
        f.join();
        // The one live track is the microphone's.
        QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 1);
        const auto track = f.client->localStream()->getAudioTracks().front();
        QSignalSpy changed(f.client.get(), &ChangeNotifier::changed);
        awaitTask(f.client->leave());
        // A plain frame: no request (so no request id), and its data is an empty object.
        QCOMPARE(f.channel.sent.size(), std::size_t(1));
        QCOMPARE(f.channel.sent[0].first, QStringLiteral("VOICE_LEAVE"));
        QCOMPARE(f.channel.sent[0].second, Json::object());
        QVERIFY(!f.channel.requestTypes().contains(QStringLiteral("VOICE_LEAVE")));
        QCOMPARE(f.send->closeCount, 1);
        QCOMPARE(f.recv->closeCount, 1);
        QVERIFY(track->ended());
        QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 0);
        QVERIFY(!f.client->device() && !f.client->sendTransport() && !f.client->recvTransport());
        QCOMPARE(changed.count(), 1);
    }

    void newProducerIgnored_data() {
        QTest::addColumn<bool>("afterLeave");
        QTest::newRow("after leave") << true;
        QTest::newRow("before the receiving transport") << false;
    }
    void newProducerIgnored() {
        QFETCH(bool, afterLeave);
        Fixture f;
        if (afterLeave) {
            f.join();
            awaitTask(f.client->leave());
        }
        std::optional<QCoro::Task<>> joining;
        if (!afterLeave) {
            f.channel.holdIndex = 2;  // the "recv" transport request stays unanswered
            joining.emplace(f.client->join(QStringLiteral("channel-7")));
            // The join has sent its three requests and waits on the third, so no receiving
            // transport exists yet.
            QCOMPARE(f.channel.requests.size(), std::size_t(3));
        }
        const std::size_t before = f.channel.requests.size();
        f.channel.emitEvent(QStringLiteral("VOICE_NEW_PRODUCER"), Json{{"producerId", "p1"}, {"deviceId", "dev-2"}});
        QCoreApplication::processEvents();
        // Neither after a leave nor before the receiving transport exists does an announcement
        // lead to a consume request.
        QCOMPARE(f.channel.requests.size(), before);
        QVERIFY(f.client->remoteStreams().empty());
        if (!afterLeave) {
            awaitTask(f.client->leave());
            // Answering the held request after the leave lets the join go on, and it then throws
            // VoiceJoinAbandoned.
            f.channel.answer(*f.channel.requests[2]);
            QVERIFY_THROWS_EXCEPTION(VoiceJoinAbandoned, awaitTask(std::move(*joining)));
        }
    }

    void leaveDuringJoin_data() {
        QTest::addColumn<int>("holdIndex");
        QTest::addColumn<bool>("duringMicrophone");
        QTest::addColumn<int>("transportsMade");
        QTest::newRow("while joining the call") << 0 << false << 0;
        QTest::newRow("while the send transport is made") << 1 << false << 0;
        QTest::newRow("while the recv transport is made") << 2 << false << 1;
        QTest::newRow("while the microphone opens") << -1 << true << 2;
    }
    // holdIndex picks the request the join waits on when the leave comes: 0 is the channel join, 1
    // and 2 are the transports. A transport exists only once its request was answered, so holding
    // 2 leaves one. The microphone row holds nothing and delays the tone 300 ms, so both
    // transports exist by then.
    void leaveDuringJoin() {
        QFETCH(int, holdIndex);
        QFETCH(bool, duringMicrophone);
        QFETCH(int, transportsMade);
        Fixture f;
        f.channel.holdIndex = holdIndex;
        if (duringMicrophone) f.micDelayMs = 300;
        bool settled = false;
        bool abandoned = false;
        auto joining = [&]() -> QCoro::Task<> {
            try {
                co_await f.client->join(QStringLiteral("channel-7"));
            } catch (const VoiceJoinAbandoned&) {
                abandoned = true;
            }
            settled = true;
        }();
        // Waits until the source factory has run, so the leave lands while the microphone opens.
        if (duringMicrophone) QTRY_VERIFY(f.micOpening.load());
        const std::size_t requestsAtLeave = f.channel.requests.size();
        awaitTask(f.client->leave());
        // The step in flight finishes; the join then stops instead of going on.
        if (holdIndex >= 0) f.channel.answer(*f.channel.requests[std::size_t(holdIndex)]);
        QTRY_VERIFY(settled);
        QVERIFY(abandoned);
        // The join makes no request after the leave.
        QCOMPARE(f.channel.requests.size(), requestsAtLeave);
        QCOMPARE(f.channel.sent.size(), std::size_t(1));
        QCOMPARE(int(bool(f.send)) + int(bool(f.recv)), transportsMade);
        if (f.send) QVERIFY(f.send->closed());
        if (f.recv) QVERIFY(f.recv->closed());
        QVERIFY(!f.client->sendTransport() && !f.client->recvTransport());
        QVERIFY(!f.client->localStream());
        QTRY_COMPARE(webrtc::MediaStreamTrack::liveCount(), 0);
        // A send transport made before the leave never produced: the join stopped before its
        // produce step.
        QVERIFY(!f.send || f.send->produced.empty());
    }

    void droppedClientIgnoresEverything() {
        Fixture f;
        f.join();
        auto send = f.send;
        auto recv = f.recv;
        f.client.reset();
        // The gateway keeps the handlers; they must find no client behind them.
        QCOMPARE(f.channel.handlers.size(), std::size_t(2));
        const std::size_t before = f.channel.requests.size();
        f.channel.emitEvent(QStringLiteral("VOICE_NEW_PRODUCER"), Json{{"producerId", "p1"}, {"deviceId", "dev-2"}});
        f.channel.emitEvent(QStringLiteral("VOICE_PEER_LEFT"), Json{{"deviceId", "dev-2"}});
        QCoreApplication::processEvents();
        QCOMPARE(f.channel.requests.size(), before);
        // Its transports were closed with it; one raising "connect" late hears a failure, not silence.
        QVERIFY(send->closed() && recv->closed());
        QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(send->raiseConnect(Json::object())));
        QCOMPARE(f.channel.requests.size(), before);
        // Dropping the client without leave sends no VOICE_LEAVE.
        QVERIFY(f.channel.sent.empty());
    }
};

QTEST_GUILESS_MAIN(TestVoiceClient)
#include "test_voice_client.moc"
