// The voice panel in a real call: the reference service's own gateway, a real mediasoup forwarding unit on
// 127.0.0.1, and headless voice clients of other users on their own gateway connections. Every party sends a tone
// of its own frequency and listens at its playout; the suite checks what each one hears as the buttons are used.

#include "core/codec.h"
#include "core/gateway_client.h"
#include "core/memory_secure_store.h"
#include "core/preferences.h"
#include "core/secure_storage.h"
#include "l10n/locale_provider.h"
#include "mediasoup_signalling.h"
#include "reference/reference_service.h"
#include "reference/service_model.h"
#include "screens/app_context.h"
#include "screens/voice/participant_tile.h"
#include "screens/voice/voice_panel.h"
#include "scripted/fault_proxy.h"
#include "state/app_state.h"
#include "support/await_task.h"
#include "theme/rest_theme_account_api.h"
#include "theme/theme_provider.h"
#include "voice/tone_meter.h"
#include "voice/webrtc/gst_runtime.h"
#include "voice/webrtc/media_engine.h"
#include "voice_parties.h"

#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include "support/qt_test.h"

#include <algorithm>

namespace {

using namespace voice_parties;

const QString kChannel = QStringLiteral("dm-call");

// Whether the state lists `userId` in the call and the panel shows the state's list: one tile a person. The state
// tells the panel once control is back in the event loop, so a wait that saw only the state could pass before the
// panel followed.
bool listed(const AppState& state, const VoicePanel& panel, const QString& userId, bool present = true) {
    auto it = state.voiceStatesByChannel.find(kChannel);
    if (it == state.voiceStatesByChannel.end()) return false;
    const auto& people = it->second;
    if (panel.tiles().size() != people.size()) return false;
    return present ==
           std::any_of(people.begin(), people.end(), [&](const VoiceParticipant& p) { return p.userId == userId; });
}

// The service's voice path, with the unit's end of a dropped connection's call held back until that device asks the
// unit for something again (its held leave goes first, in order): the panel learns of its dropped gateway before
// the unit's end of the old call reaches the old transports, as with a unit a network hop further away.
class HeldLeaves : public VoiceSignalling {
public:
    explicit HeldLeaves(MediasoupSignalling& unit) : _unit(unit) {
        connect(&unit, &VoiceSignalling::event, this, &VoiceSignalling::event);
    }
    QCoro::Task<Json> request(QString deviceId, QString userId, QString type, Json data) override {
        if (held.removeAll(deviceId) > 0) _unit.leave(deviceId);
        co_return co_await _unit.request(std::move(deviceId), std::move(userId), std::move(type), std::move(data));
    }
    void leave(QString deviceId) override {
        if (hold)
            held << deviceId;
        else
            _unit.leave(deviceId);
    }
    bool hold = false;
    QStringList held;

private:
    MediasoupSignalling& _unit;
};

// What one party hears of another from now on: the samples received later than this, as a tone of `hz`.
struct Mark {
    Mark(const ToneMeter& meter, QString peer)
        : meter(meter), peer(std::move(peer)), from(meter.received(this->peer)) {}
    // A quarter second of sound arrived after the mark.
    bool fresh() const { return meter.received(peer) >= from + std::uint64_t(kWindow); }
    const ToneMeter& meter;
    QString peer;
    std::uint64_t from;
};

}  // namespace

class TestVoicePanelE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        Preferences::useFile(QString());
        _store = std::make_shared<MemorySecureStore>();
        SecureStorage::setBackend(_store);
        _unit = std::make_unique<MediasoupSignalling>();
        awaitTask(_unit->start());
        QVERIFY(_unit->running());
        webrtc::ensureGStreamer();
    }
    void cleanupTestCase() { _unit.reset(); }

    void panelAndHeadlessClientsHearWhatTheButtonsSay() {
        ReferenceService service;
        QVERIFY(service.listen());
        service.setVoiceSignalling(_unit.get());
        const Account me = registerUser(service.restBase(), QStringLiteral("mara"), 1);
        QVERIFY(!me.userId.isEmpty());
        Headless bob(service.gatewayUrl(), registerUser(service.restBase(), QStringLiteral("bob"), 2), 660);
        Headless cy(service.gatewayUrl(), registerUser(service.restBase(), QStringLiteral("cy"), 3), 880);
        // One call channel the three may all see: a group direct-message channel.
        ServiceChannel dm;
        dm.id = kChannel;
        dm.type = QStringLiteral("DM");
        dm.participants = {me.userId, bob.account.userId, cy.account.userId};
        service.model().channels[kChannel] = dm;

        // This device: signed in as "mara" on the service, with the panel of the call in a window.
        _store->entries().insert_or_assign(QStringLiteral("access_token"), me.accessToken);
        _store->entries().insert_or_assign(QStringLiteral("refresh_token"), me.refreshToken);
        AppState state(service.restBase(), service.gatewayUrl(), Clock::system());
        state.currentUser = AppUser::fromJson(me.user);
        ThemeProvider theme(std::make_unique<RestThemeAccountApi>(std::make_unique<ApiClient>(service.restBase())),
                            Clock::system());
        LocaleProvider locale;
        AppContext context{state, theme, locale};
        awaitTask(state._connectGateway());
        QVERIFY(QTest::qWaitFor([&] { return state.gateway && state.gateway->isOpen(); }, 10000));
        QVERIFY(bob.open() && cy.open());

        Audio mine(440);
        ChannelModel channel;
        channel.id = kChannel;
        channel.type = ChannelType::dm;
        QWidget window;
        window.resize(900, 600);
        auto* layout = new QVBoxLayout(&window);
        auto* panel = new VoicePanel(context, channel, {}, false, VoiceMedia{&mine.engine, {}});
        layout->addWidget(panel);
        window.show();

        // The panel joins; then bob.
        panel->findChild<QPushButton*>(QStringLiteral("voiceJoin"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(panel->joined(), 20000);
        QVERIFY(!panel->error());
        bob.join(kChannel);
        TRY_HEARS(mine.meter, bob.account.deviceId, 660, 20000);
        TRY_HEARS(bob.audio.meter, me.deviceId, 440, 20000);
        QVERIFY(silent(mine.meter, bob.account.deviceId, 440));
        QTRY_VERIFY_WITH_TIMEOUT(listed(state, *panel, bob.account.userId), 10000);

        // Mute: bob hears silence from this device, this device still hears bob.
        panel->findChild<QToolButton*>(QStringLiteral("voiceMute"))->click();
        QVERIFY(panel->voiceClient()->muted());
        TRY_SILENT(bob.audio.meter, me.deviceId, 440, 5000);
        QVERIFY(hears(mine.meter, bob.account.deviceId, 660));
        panel->findChild<QToolButton*>(QStringLiteral("voiceMute"))->click();
        TRY_HEARS(bob.audio.meter, me.deviceId, 440, 5000);

        // Deafen: this device hears silence, bob still hears this device; undeafened it hears again.
        panel->findChild<QToolButton*>(QStringLiteral("voiceDeafen"))->click();
        QVERIFY(panel->deafened());
        TRY_SILENT(mine.meter, bob.account.deviceId, 660, 5000);
        QTest::qWait(500);
        QVERIFY(silent(mine.meter, bob.account.deviceId, 660));
        QVERIFY(hears(bob.audio.meter, me.deviceId, 440));

        // A third participant joins while this device is deafened: it hears both, and this device none of it.
        cy.join(kChannel);
        TRY_HEARS(cy.audio.meter, me.deviceId, 440, 20000);
        TRY_HEARS(cy.audio.meter, bob.account.deviceId, 660, 20000);
        TRY_HEARS(bob.audio.meter, cy.account.deviceId, 880, 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(mine.meter.received(cy.account.deviceId) > std::uint64_t(ToneMeter::kRate),
                                  qPrintable(heard(mine.meter, cy.account.deviceId, 880)), 20000);
        QVERIFY(silent(mine.meter, cy.account.deviceId, 880));
        panel->findChild<QToolButton*>(QStringLiteral("voiceDeafen"))->click();
        QVERIFY(!panel->deafened());
        TRY_HEARS(mine.meter, bob.account.deviceId, 660, 5000);
        TRY_HEARS(mine.meter, cy.account.deviceId, 880, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(listed(state, *panel, cy.account.userId), 10000);

        // Bob leaves: the panel sees him go, and his stream is dropped; cy still hears this device.
        bob.leave();
        QTRY_VERIFY_WITH_TIMEOUT(listed(state, *panel, bob.account.userId, false), 10000);
        QVERIFY(listed(state, *panel, cy.account.userId));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->voiceClient()->remoteStreams().contains(bob.account.deviceId), 10000);
        QVERIFY(panel->voiceClient()->remoteStreams().contains(cy.account.deviceId));
        QVERIFY(hears(cy.audio.meter, me.deviceId, 440));

        // The panel disconnects: its microphone is released, and cy's client forgets this device.
        panel->findChild<QPushButton*>(QStringLiteral("voiceDisconnect"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->joined(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!cy.client->remoteStreams().contains(me.deviceId), 10000);
        cy.leave();
        QTRY_COMPARE_WITH_TIMEOUT(webrtc::MediaStreamTrack::liveCount(), 0, 5000);
        delete panel;
        state.gateway.reset();
        theme.dispose();
    }

    // The gateway connection is cut during a call: the service ends the device's call, and the panel joins it
    // again once the gateway is back, muted and deafened as the user was. Then the unit closes the panel's receiving
    // transport: the panel says the call was lost, the others see the user go, and Join again brings the call back.
    void callSurvivesAGatewayCutAndSaysWhenTheUnitEndsIt() {
        ReferenceService service;
        QVERIFY(service.listen());
        HeldLeaves voice(*_unit);
        service.setVoiceSignalling(&voice);
        scripted::FaultProxy proxy(service.port());
        const Account me = registerUser(service.restBase(), QStringLiteral("nell"), 4);
        QVERIFY(!me.userId.isEmpty());
        Headless bob(service.gatewayUrl(), registerUser(service.restBase(), QStringLiteral("bo"), 5), 660);
        ServiceChannel dm;
        dm.id = kChannel;
        dm.type = QStringLiteral("DM");
        dm.participants = {me.userId, bob.account.userId};
        service.model().channels[kChannel] = dm;

        // This device reaches the gateway through the proxy, which can cut it.
        _store->entries().insert_or_assign(QStringLiteral("access_token"), me.accessToken);
        _store->entries().insert_or_assign(QStringLiteral("refresh_token"), me.refreshToken);
        AppState state(service.restBase(), proxy.gatewayUrl(), Clock::system());
        state.currentUser = AppUser::fromJson(me.user);
        ThemeProvider theme(std::make_unique<RestThemeAccountApi>(std::make_unique<ApiClient>(service.restBase())),
                            Clock::system());
        LocaleProvider locale;
        AppContext context{state, theme, locale};
        awaitTask(state._connectGateway());
        QVERIFY(QTest::qWaitFor([&] { return state.gateway && state.gateway->isConnected(); }, 10000));
        QVERIFY(bob.open());

        Audio mine(440);
        ChannelModel channel;
        channel.id = kChannel;
        channel.type = ChannelType::dm;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* panel = new VoicePanel(context, channel, {}, false, VoiceMedia{&mine.engine, {}});
        layout->addWidget(panel);
        window.show();
        panel->findChild<QPushButton*>(QStringLiteral("voiceJoin"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(panel->joined(), 20000);
        bob.join(kChannel);
        TRY_HEARS(mine.meter, bob.account.deviceId, 660, 20000);
        TRY_HEARS(bob.audio.meter, me.deviceId, 440, 20000);
        panel->findChild<QToolButton*>(QStringLiteral("voiceMute"))->click();
        panel->findChild<QToolButton*>(QStringLiteral("voiceDeafen"))->click();
        const auto toldBob = [&](bool muted, bool deafened) {
            const auto it = bob.voiceStates.find(me.userId);
            return it != bob.voiceStates.end() && it->second.value("muted", !muted) == muted &&
                   it->second.value("deafened", !deafened) == deafened;
        };
        QTRY_VERIFY_WITH_TIMEOUT(toldBob(true, true), 10000);

        // The cut: the service ends this device's call (bob is told), the panel releases its client and waits.
        voice.hold = true;
        QPointer<VoiceClient> first(panel->voiceClient());
        proxy.cut();
        QTRY_VERIFY_WITH_TIMEOUT(bob.voiceStates.count(me.userId) == 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!first || first->left(), 10000);
        // Back on a new connection, the call is joined again as the user had it.
        QTRY_COMPARE_WITH_TIMEOUT(panel->joins(), 2, 30000);
        QVERIFY(panel->joined());
        QVERIFY(panel->voiceClient()->muted());
        QVERIFY(panel->deafened());
        QVERIFY(panel->voiceClient()->deafened());
        QVERIFY(!panel->callLost());
        QTRY_VERIFY_WITH_TIMEOUT(toldBob(true, true), 10000);
        // Media flows again both ways, silent as asked: bob receives this device's new producer, and this device
        // bob's, with nothing to hear in either.
        const Mark bobHearsMe(bob.audio.meter, me.deviceId);
        const Mark iHearBob(mine.meter, bob.account.deviceId);
        QTRY_VERIFY_WITH_TIMEOUT(bobHearsMe.fresh() && iHearBob.fresh(), 20000);
        QVERIFY(silent(bob.audio.meter, me.deviceId, 440));
        QVERIFY(silent(mine.meter, bob.account.deviceId, 660));
        panel->findChild<QToolButton*>(QStringLiteral("voiceMute"))->click();
        panel->findChild<QToolButton*>(QStringLiteral("voiceDeafen"))->click();
        TRY_HEARS(bob.audio.meter, me.deviceId, 440, 20000);
        TRY_HEARS(mine.meter, bob.account.deviceId, 660, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(toldBob(false, false), 10000);

        // The unit closes this device's receiving transport: no silent call, the panel says it and leaves.
        voice.hold = false;
        awaitTask(_unit->closeTransport(me.deviceId, QStringLiteral("recv")));
        QTRY_VERIFY_WITH_TIMEOUT(panel->callLost(), 40000);
        QVERIFY(!panel->joined());
        QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("voiceError"))->text(),
                 QStringLiteral("The call was lost: the connection to the voice server broke off."));
        auto* join = panel->findChild<QPushButton*>(QStringLiteral("voiceJoin"));
        QCOMPARE(join->text(), QStringLiteral("Join again"));
        QTRY_VERIFY_WITH_TIMEOUT(bob.voiceStates.count(me.userId) == 0, 10000);
        QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 1);  // bob's microphone only
        join->click();
        QTRY_VERIFY_WITH_TIMEOUT(panel->joined(), 20000);
        const Mark again(bob.audio.meter, me.deviceId);
        QTRY_VERIFY_WITH_TIMEOUT(again.fresh() && hears(bob.audio.meter, me.deviceId, 440), 20000);
        TRY_HEARS(mine.meter, bob.account.deviceId, 660, 20000);

        panel->findChild<QPushButton*>(QStringLiteral("voiceDisconnect"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->joined(), 5000);
        bob.leave();
        QTRY_COMPARE_WITH_TIMEOUT(webrtc::MediaStreamTrack::liveCount(), 0, 5000);
        delete panel;
        state.gateway.reset();
        theme.dispose();
    }

private:
    std::shared_ptr<MemorySecureStore> _store;
    std::unique_ptr<MediasoupSignalling> _unit;
};

QTEST_MAIN(TestVoicePanelE2e)
#include "test_voice_panel_e2e.moc"
