// Calls from the real window: the root window of the application against the reference service with a real
// mediasoup forwarding unit, beside another user's device without a window. The window joins a server's voice
// channel from its panel, both hear each other and see each other's mute, and it leaves; then the other user calls
// a direct message, the ringing screen answers it, and the window hangs up. A call answered while the window sits in
// a voice channel leaves that channel first. Every party sends a tone of its own.

#include "core/memory_secure_store.h"
#include "core/preferences.h"
#include "core/secure_storage.h"
#include "mediasoup_signalling.h"
#include "reference/reference_service.h"
#include "root/app_lock_gate.h"
#include "root/qalmora_app.h"
#include "root/root_router.h"
#include "screens/app_context.h"
#include "screens/home/home_shell.h"
#include "screens/home/section_slot.h"
#include "screens/sidebars/channel_tile.h"
#include "screens/voice/call_button.h"
#include "screens/voice/incoming_call_screen.h"
#include "screens/voice/participant_tile.h"
#include "screens/voice/voice_panel.h"
#include "state/app_state.h"
#include "ui/window_steps.h"
#include "voice/webrtc/gst_runtime.h"
#include "voice/webrtc/media_stream_track.h"
#include "voice_parties.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QPushButton>
#include <QToolButton>

namespace {

using namespace voice_parties;

constexpr double kWindowTone = 440;
constexpr double kPeerTone = 660;

using window_steps::click;

QStringList tileLabels(const VoicePanel& panel) {
    QStringList out;
    for (const ParticipantTile* tile : panel.tiles()) out << tile->label();
    return out;
}

const ParticipantTile* tileOf(const VoicePanel& panel, const QString& label) {
    for (const ParticipantTile* tile : panel.tiles())
        if (tile->label() == label) return tile;
    return nullptr;
}

// What the other device was last told of a user's voice state: the channel, or empty when it ended.
QString channelOf(const Headless& peer, const QString& userId) {
    auto it = peer.voiceStates.find(userId);
    if (it == peer.voiceStates.end()) return {};
    const Json* channel = json::find(it->second, "channelId");
    return channel && channel->is_string() ? json::toQString(channel->get<std::string>()) : QString();
}

bool mutedFor(const Headless& peer, const QString& userId) {
    auto it = peer.voiceStates.find(userId);
    return it != peer.voiceStates.end() && it->second.value("muted", false);
}

// The forwarding unit with a record of what each device asked of it, in order: its request types, and "leave".
class RecordingSignalling : public VoiceSignalling {
public:
    explicit RecordingSignalling(VoiceSignalling& unit) : _unit(unit) {
        connect(&_unit, &VoiceSignalling::event, this, &VoiceSignalling::event);
    }
    QCoro::Task<Json> request(QString deviceId, QString userId, QString type, Json data) override {
        steps.emplace_back(deviceId, type);
        co_return co_await _unit.request(std::move(deviceId), std::move(userId), std::move(type), std::move(data));
    }
    void leave(QString deviceId) override {
        steps.emplace_back(deviceId, QStringLiteral("leave"));
        _unit.leave(std::move(deviceId));
    }
    QStringList stepsOf(const QString& deviceId) const {
        QStringList out;
        for (const auto& [device, step] : steps)
            if (device == deviceId) out << step;
        return out;
    }
    std::vector<std::pair<QString, QString>> steps;

private:
    VoiceSignalling& _unit;
};

}  // namespace

class TestWindowCall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        SecureStorage::setBackend(std::make_shared<MemorySecureStore>());
        Preferences::useFile(QString());
        _unit = std::make_unique<MediasoupSignalling>();
        awaitTask(_unit->start());
        QVERIFY(_unit->running());
        // The window's calls capture a tone and play into a meter instead of the sound card.
        webrtc::ensureGStreamer();
        webrtc::MediaEngine& engine = webrtc::MediaEngine::shared();
        engine.setSourceFactory([](const webrtc::MicRequest&) { return webrtc::MediaEngine::toneSource(kWindowTone); });
        engine.setSinkFactory([](const QString&) {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", TRUE, nullptr);
            return sink;
        });
        engine.setPcmTap(
            [this](const QString& peer, const std::int16_t* s, std::size_t n) { _meter.feed(peer, s, n); });
    }
    void cleanupTestCase() {
        webrtc::MediaEngine::shared().setPcmTap({});
        _unit.reset();
    }
    // Each case: the window signed up as ana with a server of her own, and bob's device beside it, in the server.
    void init();
    void cleanup();
    void windowJoinsAChannelAndAnswersACall();
    void answeringACallLeavesTheVoiceChannel();

private:
    // The server's voice channel's panel in the window, joined from its button.
    VoicePanel* joinVoiceChannel();
    // Bob calls a direct message with ana, opened in this run; the window rings and answers from the ringing screen.
    // The call's page, once joined.
    VoicePanel* answerBobsCall(const ChannelModel& dm);
    RootRouter* router() const { return _app->lockGate()->router(); }
    HomeShell* shell() const { return qobject_cast<HomeShell*>(router()->homeShell()); }
    AppState& state() const { return _app->context().state; }
    // With QALMORA_SCREENSHOT_DIR set, the window as it is now into a PNG there.
    void grab(const QString& name) const {
        const QString dir = qEnvironmentVariable("QALMORA_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        QTest::qWait(150);
        _app->grab().save(dir + u'/' + name);
    }

    std::unique_ptr<MediasoupSignalling> _unit;
    ToneMeter _meter;
    std::unique_ptr<RecordingSignalling> _recorder;
    std::unique_ptr<ReferenceService> _service;
    std::unique_ptr<QalmoraApp> _app;
    std::unique_ptr<Headless> _bob;
    QString _bobLabel, _anaId, _anaLabel, _anaDevice, _serverId;
};

void TestWindowCall::init() {
    _recorder = std::make_unique<RecordingSignalling>(*_unit);
    _service = std::make_unique<ReferenceService>();
    QVERIFY(_service->listen());
    _service->setVoiceSignalling(_recorder.get());
    const QString rest = _service->restBase(), gateway = _service->gatewayUrl();
    _app = std::make_unique<QalmoraApp>(window_steps::againstService(rest, gateway));
    _app->resize(1280, 720);
    _app->show();
    _app->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_app.get()));

    _bob = std::make_unique<Headless>(gateway, registerUser(rest, QStringLiteral("bob"), 2), kPeerTone);
    QVERIFY(_bob->open());
    _bobLabel =
        json::requireString(_bob->account.user, "username") + u'#' + json::requireString(_bob->account.user, "tag");

    // Ana registers through the sign-in screen.
    window_steps::signUp(*router(), QStringLiteral("ana"), QStringLiteral("correct-horse-1"));
    QVERIFY(!QTest::currentTestFailed());
    _anaId = state().currentUser->id;
    _anaLabel = state().currentUser->username + u'#' + state().currentUser->tag;
    _anaDevice = state().deviceId.value_or(QString());
    QVERIFY(!_anaDevice.isEmpty());

    // A server from the rail's add tile; bob joins it by an invite.
    window_steps::createServer(*_app, *shell(), state(), QStringLiteral("Harbour"));
    QVERIFY(!QTest::currentTestFailed());
    _serverId = state().servers.front().id;
    ApiResponse invite = awaitTask(state().api.createInvite(_serverId, {}));
    _bob->post(rest, QStringLiteral("/invites/%1/join").arg(json::requireString(invite.body, "code")), Json::object());
    QTRY_COMPARE_WITH_TIMEOUT(state().membersByServer[_serverId].size(), std::size_t(2), 10000);
}

void TestWindowCall::cleanup() {
    _bob.reset();
    _app.reset();
    _service.reset();
    _recorder.reset();
    QTRY_COMPARE_WITH_TIMEOUT(webrtc::MediaStreamTrack::liveCount(), 0, 5000);
}

VoicePanel* TestWindowCall::joinVoiceChannel() {
    [&] { QTRY_VERIFY(window_steps::channelTile(*shell(), ChannelType::voice)); }();
    ChannelTile* voiceTile = window_steps::channelTile(*shell(), ChannelType::voice);
    if (!voiceTile) return nullptr;
    click(voiceTile);
    [&] { QTRY_VERIFY(qobject_cast<VoicePanel*>(shell()->contentSlot()->view())); }();
    auto* panel = qobject_cast<VoicePanel*>(shell()->contentSlot()->view());
    if (!panel) return nullptr;
    click(panel->findChild<QPushButton*>(QStringLiteral("voiceJoin")));
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(panel->joined(), 20000);
        QVERIFY2(!panel->error(), qPrintable(panel->error().value_or(QString())));
    }();
    return QTest::currentTestFailed() ? nullptr : panel;
}

VoicePanel* TestWindowCall::answerBobsCall(const ChannelModel& dm) {
    _bob->join(dm.id);
    VoicePanel* call = nullptr;
    [&] {
        QTRY_COMPARE_WITH_TIMEOUT(router()->currentScreen(), RootRouter::Screen::IncomingCall, 10000);
        auto* ringing = qobject_cast<IncomingCallScreen*>(router()->currentWidget());
        QVERIFY(ringing);
        QCOMPARE(ringing->channelId(), dm.id);
        grab(QStringLiteral("window-call-ringing.png"));

        // Answered from the ringing screen: the call's page joins by itself, over the main window.
        click(ringing->findChild<CallButton*>(QStringLiteral("callAnswer")));
        QTRY_COMPARE_WITH_TIMEOUT(router()->currentScreen(), RootRouter::Screen::Home, 5000);
        QTRY_COMPARE(_app->navigator()->depth(), 2);
        QWidget* page = _app->navigator()->top();
        call = qobject_cast<VoicePanel*>(page) ? qobject_cast<VoicePanel*>(page) : page->findChild<VoicePanel*>();
        QVERIFY(call);
        QCOMPARE(call->channel.id, dm.id);
        QTRY_VERIFY_WITH_TIMEOUT(call->joined(), 20000);
        QVERIFY2(!call->error(), qPrintable(call->error().value_or(QString())));
    }();
    return QTest::currentTestFailed() ? nullptr : call;
}

void TestWindowCall::windowJoinsAChannelAndAnswersACall() {
    Headless& bob = *_bob;
    VoicePanel* panel = joinVoiceChannel();
    QVERIFY(panel);
    const QString voiceId = panel->channel.id;
    bob.join(voiceId);

    // Both are shown in the window, and each hears the other's tone.
    QTRY_COMPARE_WITH_TIMEOUT(tileLabels(*panel), (QStringList{_anaLabel, _bobLabel}), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(channelOf(bob, _anaId), voiceId, 10000);
    TRY_HEARS(_meter, bob.account.deviceId, kPeerTone, 20000);
    TRY_HEARS(bob.audio.meter, _anaDevice, kWindowTone, 20000);
    grab(QStringLiteral("window-voice-joined.png"));

    // Ana mutes from the window: bob is told and hears her no more. Bob mutes: the window's tile shows it.
    click(panel->findChild<QToolButton*>(QStringLiteral("voiceMute")));
    QTRY_VERIFY_WITH_TIMEOUT(mutedFor(bob, _anaId), 10000);
    TRY_SILENT(bob.audio.meter, _anaDevice, kWindowTone, 5000);
    QVERIFY(!tileOf(*panel, _bobLabel)->muted());
    bob.client->toggleMute();
    bob.gateway.send(QStringLiteral("VOICE_STATE_UPDATE"),
                     Json{{"channelId", voiceId.toStdString()}, {"muted", true}, {"deafened", false}});
    QTRY_VERIFY_WITH_TIMEOUT(tileOf(*panel, _bobLabel) && tileOf(*panel, _bobLabel)->muted(), 10000);
    QVERIFY(tileOf(*panel, _anaLabel)->muted());
    grab(QStringLiteral("window-voice-muted.png"));

    // Ana leaves from the window: bob is told, and only bob is left in the channel.
    click(panel->findChild<QPushButton*>(QStringLiteral("voiceDisconnect")));
    QTRY_VERIFY_WITH_TIMEOUT(!panel->joined(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(channelOf(bob, _anaId), QString(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(tileLabels(*panel), QStringList{_bobLabel}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!bob.client->remoteStreams().contains(_anaDevice), 10000);
    bob.leave();
    QTRY_VERIFY_WITH_TIMEOUT(panel->tiles().empty(), 10000);

    // A direct message with bob, opened in this run; bob calls it, the window rings and answers.
    const ChannelModel dm = awaitTask(state().openOrCreateDm(bob.account.userId));
    VoicePanel* call = answerBobsCall(dm);
    QVERIFY(call);
    QTRY_COMPARE_WITH_TIMEOUT(channelOf(bob, _anaId), dm.id, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(tileLabels(*call).size(), 2, 10000);
    QVERIFY(tileLabels(*call).contains(_bobLabel));
    TRY_HEARS(_meter, bob.account.deviceId, kPeerTone, 20000);
    TRY_HEARS(bob.audio.meter, _anaDevice, kWindowTone, 20000);
    grab(QStringLiteral("window-call-answered.png"));

    // Hung up from the page: bob is told, and the page's back arrow uncovers the main window.
    click(call->findChild<QPushButton*>(QStringLiteral("voiceDisconnect")));
    QTRY_VERIFY_WITH_TIMEOUT(!call->joined(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(channelOf(bob, _anaId), QString(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!bob.client->remoteStreams().contains(_anaDevice), 10000);
    click(call->findChild<QToolButton*>(QStringLiteral("voiceBack")));
    QTRY_COMPARE(_app->navigator()->depth(), 1);
    QCOMPARE(router()->currentScreen(), RootRouter::Screen::Home);
    bob.leave();
}

void TestWindowCall::answeringACallLeavesTheVoiceChannel() {
    // Ana sits alone in the server's voice channel when bob rings her direct message.
    VoicePanel* panel = joinVoiceChannel();
    QVERIFY(panel);
    QTRY_COMPARE_WITH_TIMEOUT(channelOf(*_bob, _anaId), panel->channel.id, 10000);
    const ChannelModel dm = awaitTask(state().openOrCreateDm(_bob->account.userId));
    _recorder->steps.clear();

    // Answered: the channel's call ends before the direct message's starts, and one microphone is open per device.
    VoicePanel* call = answerBobsCall(dm);
    QVERIFY(call);
    QVERIFY(!panel->joined() && !panel->connecting());
    const QStringList anaSteps = _recorder->stepsOf(_anaDevice);
    QVERIFY2(anaSteps.contains(QStringLiteral("leave")) && anaSteps.contains(QStringLiteral("VOICE_JOIN")) &&
                 anaSteps.indexOf(QStringLiteral("leave")) < anaSteps.indexOf(QStringLiteral("VOICE_JOIN")),
             qPrintable(anaSteps.join(u' ')));
    QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(channelOf(*_bob, _anaId), dm.id, 10000);
    TRY_HEARS(_bob->audio.meter, _anaDevice, kWindowTone, 20000);
    _bob->leave();
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestWindowCall test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_call.moc"
