// A voice panel of a signed-in application state joins a server voice channel through the reference service and a
// real mediasoup forwarding unit on 127.0.0.1, with a second device already in the call: each hears the other's
// tone, the service's voice states reach the tiles, muting is reported and silences the panel's side, and
// Disconnect reaches the other device.

#include "core/memory_secure_store.h"
#include "core/preferences.h"
#include "core/secure_storage.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "mediasoup_signalling.h"
#include "reference/reference_service.h"
#include "screens/app_context.h"
#include "screens/voice/participant_tile.h"
#include "screens/voice/voice_panel.h"
#include "state/app_state.h"
#include "support/await_task.h"
#include "theme/rest_theme_account_api.h"
#include "theme/theme_provider.h"
#include "tone_meter.h"
#include "voice/webrtc/media_engine.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

constexpr double kPanelTone = 440;
constexpr double kPeerTone = 660;
constexpr int kWindow = ToneMeter::kRate / 4;

// The other device: the unit's voice path without a gateway, as the voice suite drives it.
class UnitChannel : public QObject, public VoiceSignalChannel {
public:
    UnitChannel(MediasoupSignalling& unit, QString deviceId) : unit_(unit), deviceId_(std::move(deviceId)) {
        connect(&unit_, &VoiceSignalling::event, this, [this](QString device, QString type, Json data) {
            if (device != deviceId_) return;
            events.append(type);
            for (auto& [t, h] : handlers_)
                if (t == type) h(data);
        });
    }
    void on(const QString& type, Handler handler) override { handlers_.emplace_back(type, std::move(handler)); }
    void send(const QString& type, Json) override {
        if (type == QLatin1String("VOICE_LEAVE")) unit_.leave(deviceId_);
    }
    QCoro::Task<Json> request(QString type, Json data) override {
        co_return co_await unit_.request(deviceId_, QStringLiteral("user-") + deviceId_, type, std::move(data));
    }
    QStringList events;

private:
    MediasoupSignalling& unit_;
    QString deviceId_;
    std::vector<std::pair<QString, Handler>> handlers_;
};

void listenWith(webrtc::MediaEngine& engine, double hz, ToneMeter& meter) {
    engine.setSourceFactory([hz](const webrtc::MicRequest&) { return webrtc::MediaEngine::toneSource(hz); });
    engine.setSinkFactory([](const QString&) {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", TRUE, nullptr);
        return sink;
    });
    engine.setPcmTap([&meter](const QString& peer, const std::int16_t* s, std::size_t n) { meter.feed(peer, s, n); });
}

QStringList labels(const VoicePanel& panel) {
    QStringList out;
    for (const ParticipantTile* t : panel.tiles()) out << t->label();
    return out;
}

}  // namespace

class TestVoicePanelE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        Preferences::useFile(QString());
        SecureStorage::setBackend(std::make_shared<MemorySecureStore>());
        unit_ = std::make_unique<MediasoupSignalling>();
        awaitTask(unit_->start());
        QVERIFY(unit_->running());
        service_ = std::make_unique<ReferenceService>();
        service_->setVoiceSignalling(unit_.get());
        QVERIFY(service_->listen());
    }
    void cleanupTestCase() {
        service_.reset();
        unit_.reset();
    }

    void panelJoinsThroughTheForwardingUnit() {
        AppState state(service_->restBase(), service_->gatewayUrl(), Clock::system());
        awaitTask(state.registerUser(QStringLiteral("alice"), QStringLiteral("correct-horse-1")));
        const QString handle = state.currentUser->username + u'#' + state.currentUser->tag;
        const ApiResponse server = awaitTask(state.api.createServer(QStringLiteral("Den")));
        const QString serverId = json::requireString(server.body, "id");
        const ApiResponse created =
            awaitTask(state.api.createChannel(serverId, QStringLiteral("Lounge"), QStringLiteral("VOICE"), std::nullopt));
        const ChannelModel channel = ChannelModel::fromJson(created.body);
        // The tiles name participants after the loaded members.
        awaitTask(state.refreshMembers(serverId));
        QTRY_VERIFY_WITH_TIMEOUT(state.gateway && state.gateway->isOpen(), 5000);

        // The other device is in the call first and sends its tone.
        ToneMeter meter;
        webrtc::MediaEngine peerEngine;
        listenWith(peerEngine, kPeerTone, meter);
        UnitChannel peerChannel(*unit_, QStringLiteral("peer-device"));
        VoiceClient peer(peerChannel, VoiceMedia{&peerEngine, {}});
        awaitTask(peer.join(channel.id));

        ThemeProvider theme(std::make_unique<RestThemeAccountApi>(
                                std::make_unique<ApiClient>(service_->restBase(), Clock::system())),
                            Clock::system());
        LocaleProvider locale;
        AppContext context{state, theme, locale};
        QWidget window;
        window.setProperty(l10n::kScopeProperty, QStringLiteral("en"));
        window.resize(900, 600);
        webrtc::MediaEngine panelEngine;
        listenWith(panelEngine, kPanelTone, meter);
        auto* panel = new VoicePanel(context, channel, {}, false, VoiceMedia{&panelEngine, {}}, &window);
        panel->resize(window.size());
        window.show();

        panel->findChild<QPushButton*>(QStringLiteral("voiceJoin"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(panel->joined(), 15000);
        QVERIFY(!panel->error());
        // The service reports the own join back: the user's own tile replaces "You".
        QTRY_COMPARE_WITH_TIMEOUT(labels(*panel), QStringList{handle}, 5000);

        // Each side hears the other: the panel's client consumed the peer, the peer consumed the panel.
        const QString panelDevice = *state.deviceId;
        QTRY_VERIFY_WITH_TIMEOUT(panel->voiceClient()->remoteStreams().contains(QStringLiteral("peer-device")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(peer.remoteStreams().contains(panelDevice), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(meter.received(QStringLiteral("peer-device")) > std::uint64_t(ToneMeter::kRate), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(meter.received(panelDevice) > std::uint64_t(ToneMeter::kRate), 15000);
        QVERIFY2(meter.amplitudeAt(QStringLiteral("peer-device"), kPeerTone, kWindow) > 0.1, "the panel hears nothing");
        QVERIFY2(meter.amplitudeAt(panelDevice, kPanelTone, kWindow) > 0.1, "the peer does not hear the panel");

        // Muting is reported to the service and silences what the peer hears.
        panel->findChild<QToolButton*>(QStringLiteral("voiceMute"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->tiles().empty() && panel->tiles()[0]->muted(), 5000);
        QTest::qWait(1200);
        QVERIFY(meter.amplitudeAt(panelDevice, kPanelTone, kWindow) < 0.01);
        QVERIFY(meter.amplitudeAt(QStringLiteral("peer-device"), kPeerTone, kWindow) > 0.1);

        // Disconnect: the peer is told, the service ends the own voice state.
        panel->findChild<QPushButton*>(QStringLiteral("voiceDisconnect"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(peerChannel.events.contains(QStringLiteral("VOICE_PEER_LEFT")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->tiles().empty(), 5000);
        QVERIFY(!panel->joined());

        awaitTask(peer.leave());
        delete panel;
        theme.dispose();
        QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 0);
    }

private:
    std::unique_ptr<MediasoupSignalling> unit_;
    std::unique_ptr<ReferenceService> service_;
};

QTEST_MAIN(TestVoicePanelE2e)
#include "test_voice_panel_e2e.moc"
