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
    explicit RecordingSignalling(VoiceSignalling& unit) : unit_(unit) {
        connect(&unit_, &VoiceSignalling::event, this, &VoiceSignalling::event);
    }
    QCoro::Task<Json> request(QString deviceId, QString userId, QString type, Json data) override {
        steps.emplace_back(deviceId, type);
        co_return co_await unit_.request(std::move(deviceId), std::move(userId), std::move(type), std::move(data));
    }
    void leave(QString deviceId) override {
        steps.emplace_back(deviceId, QStringLiteral("leave"));
        unit_.leave(std::move(deviceId));
    }
    QStringList stepsOf(const QString& deviceId) const {
        QStringList out;
        for (const auto& [device, step] : steps)
            if (device == deviceId) out << step;
        return out;
    }
    std::vector<std::pair<QString, QString>> steps;

private:
    VoiceSignalling& unit_;
};

}  // namespace

class TestWindowCall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        SecureStorage::setBackend(std::make_shared<MemorySecureStore>());
        Preferences::useFile(QString());
        unit_ = std::make_unique<MediasoupSignalling>();
        awaitTask(unit_->start());
        QVERIFY(unit_->running());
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
            [this](const QString& peer, const std::int16_t* s, std::size_t n) { meter_.feed(peer, s, n); });
    }
    void cleanupTestCase() {
        webrtc::MediaEngine::shared().setPcmTap({});
        unit_.reset();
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
    RootRouter* router() const { return app_->lockGate()->router(); }
    HomeShell* shell() const { return qobject_cast<HomeShell*>(router()->homeShell()); }
    AppState& state() const { return app_->context().state; }
    // With QALMORA_SCREENSHOT_DIR set, the window as it is now into a PNG there.
    void grab(const QString& name) const {
        const QString dir = qEnvironmentVariable("QALMORA_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        QTest::qWait(150);
        app_->grab().save(dir + u'/' + name);
    }

    std::unique_ptr<MediasoupSignalling> unit_;
    ToneMeter meter_;
    std::unique_ptr<RecordingSignalling> recorder_;
    std::unique_ptr<ReferenceService> service_;
    std::unique_ptr<QalmoraApp> app_;
    std::unique_ptr<Headless> bob_;
    QString bobLabel_, anaId_, anaLabel_, anaDevice_, serverId_;
};

void TestWindowCall::init() {
    recorder_ = std::make_unique<RecordingSignalling>(*unit_);
    service_ = std::make_unique<ReferenceService>();
    QVERIFY(service_->listen());
    service_->setVoiceSignalling(recorder_.get());
    const QString rest = service_->restBase(), gateway = service_->gatewayUrl();
    app_ = std::make_unique<QalmoraApp>(window_steps::againstService(rest, gateway));
    app_->resize(1280, 720);
    app_->show();
    app_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(app_.get()));

    bob_ = std::make_unique<Headless>(gateway, registerUser(rest, QStringLiteral("bob"), 2), kPeerTone);
    QVERIFY(bob_->open());
    bobLabel_ =
        json::requireString(bob_->account.user, "username") + u'#' + json::requireString(bob_->account.user, "tag");

    // Ana registers through the sign-in screen.
    window_steps::signUp(*router(), QStringLiteral("ana"), QStringLiteral("correct-horse-1"));
    QVERIFY(!QTest::currentTestFailed());
    anaId_ = state().currentUser->id;
    anaLabel_ = state().currentUser->username + u'#' + state().currentUser->tag;
    anaDevice_ = state().deviceId.value_or(QString());
    QVERIFY(!anaDevice_.isEmpty());

    // A server from the rail's add tile; bob joins it by an invite.
    window_steps::createServer(*app_, *shell(), state(), QStringLiteral("Harbour"));
    QVERIFY(!QTest::currentTestFailed());
    serverId_ = state().servers.front().id;
    ApiResponse invite = awaitTask(state().api.createInvite(serverId_, {}));
    bob_->post(rest, QStringLiteral("/invites/%1/join").arg(json::requireString(invite.body, "code")), Json::object());
    QTRY_COMPARE_WITH_TIMEOUT(state().membersByServer[serverId_].size(), std::size_t(2), 10000);
}

void TestWindowCall::cleanup() {
    bob_.reset();
    app_.reset();
    service_.reset();
    recorder_.reset();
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
    bob_->join(dm.id);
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
        QTRY_COMPARE(app_->navigator()->depth(), 2);
        QWidget* page = app_->navigator()->top();
        call = qobject_cast<VoicePanel*>(page) ? qobject_cast<VoicePanel*>(page) : page->findChild<VoicePanel*>();
        QVERIFY(call);
        QCOMPARE(call->channel.id, dm.id);
        QTRY_VERIFY_WITH_TIMEOUT(call->joined(), 20000);
        QVERIFY2(!call->error(), qPrintable(call->error().value_or(QString())));
    }();
    return QTest::currentTestFailed() ? nullptr : call;
}

void TestWindowCall::windowJoinsAChannelAndAnswersACall() {
    Headless& bob = *bob_;
    VoicePanel* panel = joinVoiceChannel();
    QVERIFY(panel);
    const QString voiceId = panel->channel.id;
    bob.join(voiceId);

    // Both are shown in the window, and each hears the other's tone.
    QTRY_COMPARE_WITH_TIMEOUT(tileLabels(*panel), (QStringList{anaLabel_, bobLabel_}), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(channelOf(bob, anaId_), voiceId, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(hears(meter_, bob.account.deviceId, kPeerTone), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(hears(bob.audio.meter, anaDevice_, kWindowTone), 20000);
    grab(QStringLiteral("window-voice-joined.png"));

    // Ana mutes from the window: bob is told and hears her no more. Bob mutes: the window's tile shows it.
    click(panel->findChild<QToolButton*>(QStringLiteral("voiceMute")));
    QTRY_VERIFY_WITH_TIMEOUT(mutedFor(bob, anaId_), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(silent(bob.audio.meter, anaDevice_, kWindowTone), 5000);
    QVERIFY(!tileOf(*panel, bobLabel_)->muted());
    bob.client->toggleMute();
    bob.gateway.send(QStringLiteral("VOICE_STATE_UPDATE"),
                     Json{{"channelId", voiceId.toStdString()}, {"muted", true}, {"deafened", false}});
    QTRY_VERIFY_WITH_TIMEOUT(tileOf(*panel, bobLabel_) && tileOf(*panel, bobLabel_)->muted(), 10000);
    QVERIFY(tileOf(*panel, anaLabel_)->muted());
    grab(QStringLiteral("window-voice-muted.png"));

    // Ana leaves from the window: bob is told, and only bob is left in the channel.
    click(panel->findChild<QPushButton*>(QStringLiteral("voiceDisconnect")));
    QTRY_VERIFY_WITH_TIMEOUT(!panel->joined(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(channelOf(bob, anaId_), QString(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(tileLabels(*panel), QStringList{bobLabel_}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!bob.client->remoteStreams().contains(anaDevice_), 10000);
    bob.leave();
    QTRY_VERIFY_WITH_TIMEOUT(panel->tiles().empty(), 10000);

    // A direct message with bob, opened in this run; bob calls it, the window rings and answers.
    const ChannelModel dm = awaitTask(state().openOrCreateDm(bob.account.userId));
    VoicePanel* call = answerBobsCall(dm);
    QVERIFY(call);
    QTRY_COMPARE_WITH_TIMEOUT(channelOf(bob, anaId_), dm.id, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(tileLabels(*call).size(), 2, 10000);
    QVERIFY(tileLabels(*call).contains(bobLabel_));
    QTRY_VERIFY_WITH_TIMEOUT(hears(meter_, bob.account.deviceId, kPeerTone), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(hears(bob.audio.meter, anaDevice_, kWindowTone), 20000);
    grab(QStringLiteral("window-call-answered.png"));

    // Hung up from the page: bob is told, and the page's back arrow uncovers the main window.
    click(call->findChild<QPushButton*>(QStringLiteral("voiceDisconnect")));
    QTRY_VERIFY_WITH_TIMEOUT(!call->joined(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(channelOf(bob, anaId_), QString(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!bob.client->remoteStreams().contains(anaDevice_), 10000);
    click(call->findChild<QToolButton*>(QStringLiteral("voiceBack")));
    QTRY_COMPARE(app_->navigator()->depth(), 1);
    QCOMPARE(router()->currentScreen(), RootRouter::Screen::Home);
    bob.leave();
}

void TestWindowCall::answeringACallLeavesTheVoiceChannel() {
    // Ana sits alone in the server's voice channel when bob rings her direct message.
    VoicePanel* panel = joinVoiceChannel();
    QVERIFY(panel);
    QTRY_COMPARE_WITH_TIMEOUT(channelOf(*bob_, anaId_), panel->channel.id, 10000);
    const ChannelModel dm = awaitTask(state().openOrCreateDm(bob_->account.userId));
    recorder_->steps.clear();

    // Answered: the channel's call ends before the direct message's starts, and one microphone is open per device.
    VoicePanel* call = answerBobsCall(dm);
    QVERIFY(call);
    QVERIFY(!panel->joined() && !panel->connecting());
    const QStringList anaSteps = recorder_->stepsOf(anaDevice_);
    QVERIFY2(anaSteps.contains(QStringLiteral("leave")) && anaSteps.contains(QStringLiteral("VOICE_JOIN")) &&
                 anaSteps.indexOf(QStringLiteral("leave")) < anaSteps.indexOf(QStringLiteral("VOICE_JOIN")),
             qPrintable(anaSteps.join(u' ')));
    QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(channelOf(*bob_, anaId_), dm.id, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(hears(bob_->audio.meter, anaDevice_, kWindowTone), 20000);
    bob_->leave();
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestWindowCall test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_call.moc"
