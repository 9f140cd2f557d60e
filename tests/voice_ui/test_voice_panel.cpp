// The voice panel on a scripted service: what it shows for a channel's participants, and the requests and
// "VOICE_STATE_UPDATE" frames of joining, muting, deafening, leaving and closing.

#include "screens/voice/participant_tile.h"
#include "screens/voice/voice_panel.h"
#include "theme/theme_provider.h"
#include "voice_call_rig.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

using voice_rig::CallRig;

// Registers ChannelModel with the meta-type system so a QTest column can hold it.
Q_DECLARE_METATYPE(ChannelModel)

namespace {

// A voice channel in server "s1"; id and name default to "v1" and "Lounge".
ChannelModel voiceChannel(const QString& id = QStringLiteral("v1"), const QString& name = QStringLiteral("Lounge")) {
    ChannelModel c;
    c.id = id;
    c.serverId = QStringLiteral("s1");
    c.type = ChannelType::voice;
    c.name = name;
    return c;
}

// A direct-message channel with no name and no server.
ChannelModel dmChannel(const QString& id = QStringLiteral("d1")) {
    ChannelModel c;
    c.id = id;
    c.type = ChannelType::dm;
    return c;
}

// Built in the field order id, name, tag, muted, deafened.
VoiceParticipant participant(const QString& id, const QString& name, const QString& tag, bool muted = false,
                             bool deafened = false) {
    return VoiceParticipant{id, name, tag, muted, deafened};
}

// Labels in the order the panel holds its tiles.
QStringList labels(const VoicePanel& panel) {
    QStringList out;
    for (const ParticipantTile* t : panel.tiles()) out << t->label();
    return out;
}

// These lookups return null for a missing name; the tests dereference them, so each named widget
// must exist.
QLabel* label(VoicePanel* panel, const char* name) {
    return panel->findChild<QLabel*>(QLatin1String(name));
}
QPushButton* button(VoicePanel* panel, const char* name) {
    return panel->findChild<QPushButton*>(QLatin1String(name));
}
QToolButton* toggle(VoicePanel* panel, const char* name) {
    return panel->findChild<QToolButton*>(QLatin1String(name));
}

// Wraps raw JSON text as a state frame: stateFrame(R"({"channelId":null})") gives
// {"t":"VOICE_STATE_UPDATE","d":{"channelId":null}}; frames are compared as strings, so key order
// and spacing must match what is sent.
QString stateFrame(const char* data) {
    return QStringLiteral(R"({"t":"VOICE_STATE_UPDATE","d":%1})").arg(QLatin1String(data));
}
// The leave frame's payload is an empty object.
const QString kLeaveFrame = QStringLiteral(R"({"t":"VOICE_LEAVE","d":{}})");

}  // namespace

class TestVoicePanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row: the channel, its recorded peer, whether that peer is a friend, whether the channel
    // has one participant (ann#0002), and the title expected.
    void title_data() {
        QTest::addColumn<ChannelModel>("channel");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("peerIsFriend");
        QTest::addColumn<bool>("withParticipants");
        QTest::addColumn<QString>("title");
        QTest::newRow("server channel") << voiceChannel() << QString() << false << true << "Lounge";
        // A server channel without a name falls back to "Messages", the same word as a direct call
        // without a name.
        QTest::newRow("server channel without name")
            << voiceChannel(QStringLiteral("v1"), QString()) << QString() << false << false << "Messages";
        // The zero-width space is removed and the line break becomes a space.
        QTest::newRow("server channel named with a line break and a hidden character")
            << voiceChannel(QStringLiteral("v1"), QStringLiteral("Lo\u200Bunge\nupstairs")) << QString() << false
            << true << "Lounge upstairs";
        // A recorded peer who is a friend gives the friend's display name.
        QTest::newRow("direct call, known peer") << dmChannel() << "u2" << true << true << "Bea";
        // A recorded peer missing from the friends gives "Messages", not the participant's name.
        QTest::newRow("direct call, peer unknown to the state") << dmChannel() << "u2" << false << true << "Messages";
        // Without a recorded peer the first participant's name and tag make the title.
        QTest::newRow("direct call, no peer: first participant")
            << dmChannel() << QString() << false << true << "ann#0002";
        QTest::newRow("direct call, no peer, nobody in it") << dmChannel() << QString() << false << false << "Messages";
    }
    void title() {
        QFETCH(ChannelModel, channel);
        QFETCH(QString, peer);
        QFETCH(bool, peerIsFriend);
        QFETCH(bool, withParticipants);
        QFETCH(QString, title);
        CallRig f;
        // A peer is recorded only when the row gives one.
        if (!peer.isEmpty()) f.state.dmPeerByChannel[channel.id] = peer;
        if (peerIsFriend)
            f.state.friends.push_back(FriendEntry{
                QStringLiteral("f1"), QStringLiteral("accepted"), QStringLiteral("outgoing"),
                voice_rig::user(peer, QStringLiteral("bea"), QStringLiteral("0003"), QStringLiteral("Bea"))});
        // The one participant is ann#0002.
        if (withParticipants)
            f.state.voiceStatesByChannel[channel.id] = {
                participant(QStringLiteral("u9"), QStringLiteral("ann"), QStringLiteral("0002"))};
        // Built without back action.
        auto* panel = f.show(new VoicePanel(f.context, channel));
        QCOMPARE(label(panel, "voiceTitle")->text(), title);
        // Without back action there is no back arrow.
        QVERIFY(!panel->findChild<QToolButton*>(QStringLiteral("voiceBack"))->isVisible());
    }

    // Participants of a direct call who are no members of a loaded server come without tag, under a piece of their
    // id; the user records of the state name them.
    void participantNames_data() {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("label");
        QTest::newRow("member") << "u9"
                                << "ann"
                                << "0002"
                                << "ann#0002";
        // The label comes from the friend's record matched by id, not from the username the
        // participant came with.
        QTest::newRow("friend, no member") << "u2-long-id"
                                           << "u2-long-" << QString() << "bea#0003";
        // The current user, matched by id, gives me#0001.
        QTest::newRow("the user, no member") << "me-long-id"
                                             << "me-long-" << QString() << "me#0001";
        // Unknown to the state: the name and empty tag stand as they came, giving "zz-long-#" with
        // a bare '#'.
        QTest::newRow("unknown to the state") << "zz-long-id"
                                              << "zz-long-" << QString() << "zz-long-#";
        // The direction override and the zero-width space are removed, leaving "evil".
        QTest::newRow("name with a direction override and a zero-width space")
            << "u8" << QStringLiteral("\u202Eev\u200Bil") << "0005"
            << "evil#0005";
        // The right-to-left name is isolated before the tag, so the tag keeps its place.
        QTest::newRow("right-to-left name") << "u7" << QStringLiteral("\u05E9\u05E8\u05D4") << "0006"
                                            << QStringLiteral("\u2068\u05E9\u05E8\u05D4\u2069#0006");
        // With a tag, the participant's own name and tag are used even though its id equals the
        // friend's id.
        QTest::newRow("member whose name matches a friend's id") << "u2-long-id"
                                                                 << "cyd"
                                                                 << "0004"
                                                                 << "cyd#0004";
    }
    void participantNames() {
        QFETCH(QString, userId);
        QFETCH(QString, username);
        QFETCH(QString, tag);
        QFETCH(QString, label);
        CallRig f;
        const ChannelModel channel = dmChannel();
        // Set so that "me-long-id" resolves to the current user's record.
        f.state.currentUser =
            voice_rig::user(QStringLiteral("me-long-id"), QStringLiteral("me"), QStringLiteral("0001"));
        f.state.dmPeerByChannel[channel.id] = QStringLiteral("u2-long-id");
        f.state.friends.push_back(FriendEntry{QStringLiteral("f1"), QStringLiteral("accepted"),
                                              QStringLiteral("outgoing"),
                                              voice_rig::user(QStringLiteral("u2-long-id"), QStringLiteral("bea"),
                                                              QStringLiteral("0003"), QStringLiteral("Bea"))});
        // Exactly one participant, from the row.
        f.state.voiceStatesByChannel[channel.id] = {participant(userId, username, tag)};
        auto* panel = f.show(new VoicePanel(f.context, channel));
        QCOMPARE(labels(*panel), QStringList{label});
    }

    void participantsAndTheEmptyChannel() {
        // German UI, so the texts below are the German ones.
        CallRig f(QStringLiteral("de"));
        auto* panel = f.show(new VoicePanel(f.context, voiceChannel()));
        // Opening asks the service for the channel's participants.
        QTRY_COMPARE(f.service.requestsTo("GET", "/channels/v1/voice-states").size(), std::size_t(1));
        QVERIFY(label(panel, "voiceEmpty")->isVisible());
        QCOMPARE(label(panel, "voiceEmpty")->text(), QStringLiteral("Noch niemand beigetreten"));
        // The note shows alongside the empty-channel line.
        QVERIFY(label(panel, "voiceNote")->isVisible());
        QCOMPARE(button(panel, "voiceJoin")->text(), QStringLiteral("Anruf beitreten"));
        f.grab(panel, "voice-panel-empty.png");
        // The filled button's icon is drawn in the colour of its words, which read on the accent.
        {
            // The button's fill is its most frequent pixel colour; OR-ing in 0xFF000000 makes
            // every pixel opaque, so shades that differ only in alpha count as one colour.
            QPushButton* join = button(panel, "voiceJoin");
            const QImage drawn = f.grab(join);
            QMap<QRgb, int> counts;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) ++counts[drawn.pixel(x, y) | 0xFF000000u];
            // Keeps the key with the highest count; on a tie the earlier, lower key stays.
            QRgb fill = 0;
            for (auto it = counts.begin(); it != counts.end(); ++it)
                if (it.value() > counts.value(fill)) fill = it.key();
            // Of the pixels in the right half, the one with the highest contrast against the fill
            // is taken as the words' colour.
            QRgb words = fill;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = drawn.width() / 2; x < drawn.width(); ++x)
                    if (ThemeProvider::contrastRatio(drawn.pixel(x, y) | 0xFF000000u, fill) >
                        ThemeProvider::contrastRatio(words, fill))
                        words = drawn.pixel(x, y) | 0xFF000000u;
            // The words must reach 4.5:1 against the fill; the failure message gives the colour
            // found.
            QVERIFY2(ThemeProvider::contrastRatio(words, fill) >= 4.5, qPrintable(QColor(words).name()));
            // The icon is rendered at 20×20 with device pixel ratio 1; its first fully opaque
            // pixel, row by row, is the ink.
            const QImage icon = join->icon().pixmap(QSize(20, 20), 1.0).toImage();
            QColor ink;
            // The outer condition stops once ink is found; the break only ends the current row.
            for (int y = 0; y < icon.height() && !ink.isValid(); ++y)
                for (int x = 0; x < icon.width(); ++x)
                    if (icon.pixelColor(x, y).alpha() == 255) {
                        ink = icon.pixelColor(x, y);
                        break;
                    }
            QVERIFY(ink.isValid());
            const QColor said(words);
            // The summed RGB difference must stay under 48: (250,250,250) beside (255,255,255)
            // gives 15.
            QVERIFY2(
                qAbs(ink.red() - said.red()) + qAbs(ink.green() - said.green()) + qAbs(ink.blue() - said.blue()) < 48,
                qPrintable(ink.name() + QStringLiteral(" beside ") + said.name()));
        }

        // ann is muted, bob muted and deafened, cyd neither.
        f.state.voiceStatesByChannel[QStringLiteral("v1")] = {
            participant(QStringLiteral("u2"), QStringLiteral("ann"), QStringLiteral("0002"), true, false),
            participant(QStringLiteral("u3"), QStringLiteral("bob"), QStringLiteral("0003"), true, true),
            participant(QStringLiteral("u4"), QStringLiteral("cyd"), QStringLiteral("0004"))};
        // Labels are read right after with no waiting, so the panel must rebuild within this
        // notification.
        f.state.notifyListeners();
        QCOMPARE(labels(*panel), (QStringList{"ann#0002", "bob#0003", "cyd#0004"}));
        // The empty-channel line hides once there are participants.
        QVERIFY(!label(panel, "voiceEmpty")->isVisible());
        QCOMPARE(panel->tiles()[0]->muted(), true);
        QCOMPARE(panel->tiles()[1]->deafened(), true);
        QCOMPARE(panel->tiles()[2]->muted(), false);
        f.grab(panel, "voice-panel-participants.png");
    }

    void tilesStayWithTheirPeople_data() {
        // Names before and after the change; each becomes participant "u-<name>" with tag 0001 and
        // label "<name>#0001".
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("the first one leaves") << QStringList{"ann", "bob", "cyd"} << QStringList{"bob", "cyd"};
        QTest::newRow("one joins ahead") << QStringList{"bob", "cyd"} << QStringList{"ann", "bob", "cyd"};
        QTest::newRow("the order changes") << QStringList{"ann", "bob", "cyd"} << QStringList{"cyd", "ann", "bob"};
        QTest::newRow("one is replaced") << QStringList{"ann", "bob"} << QStringList{"ann", "cyd"};
        QTest::newRow("everyone leaves") << QStringList{"ann", "bob"} << QStringList{};
    }

    // A tile is its person's: it keeps its widget while they stay, wherever they move in the list.
    void tilesStayWithTheirPeople() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        CallRig f;
        const auto people = [](const QStringList& names) {
            std::vector<VoiceParticipant> out;
            for (const QString& name : names) out.push_back(participant("u-" + name, name, QStringLiteral("0001")));
            return out;
        };
        f.state.voiceStatesByChannel[QStringLiteral("v1")] = people(before);
        auto* panel = f.show(new VoicePanel(f.context, voiceChannel()));
        // QPointer turns null when its tile is deleted, so removed tiles can be checked without
        // dangling pointers.
        QHash<QString, QPointer<ParticipantTile>> old;
        for (ParticipantTile* tile : panel->tiles()) old.insert(tile->label(), tile);

        f.state.voiceStatesByChannel[QStringLiteral("v1")] = people(after);
        f.state.notifyListeners();
        QStringList expected;
        for (const QString& name : after) expected << name + "#0001";
        QCOMPARE(labels(*panel), expected);
        // A person still present must have the same tile object; a newcomer's tile must be none of
        // the old objects.
        for (ParticipantTile* tile : panel->tiles()) {
            if (old.contains(tile->label()))
                QVERIFY2(old.value(tile->label()) == tile, qPrintable(tile->label() + " has another tile"));
            else
                QVERIFY(!old.values().contains(tile));
            QVERIFY(tile->isVisible());
        }
        // The order on screen is the list's: along a row, then down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // (y, x) pairs compare row first, then column; each tile must come strictly after the one
        // before it.
        const auto place = [](const QWidget* w) { return std::pair(w->y(), w->x()); };
        for (std::size_t i = 1; i < panel->tiles().size(); ++i)
            QVERIFY(place(panel->tiles()[i - 1]) < place(panel->tiles()[i]));
        // Runs pending deleteLater calls, so removed tiles are gone before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // An old tile is null exactly when its person left; when everyone leaves, all are null.
        for (auto it = old.cbegin(); it != old.cend(); ++it)
            QCOMPARE(it.value().isNull(), !expected.contains(it.key()));
    }

    void joinMuteDeafenDisconnect() {
        CallRig f;
        QVERIFY(f.connect());
        // The user as a member of s1, so the service's record for "me" reads me#0001.
        ServerMember me;
        me.userId = QStringLiteral("me");
        me.username = QStringLiteral("me");
        me.tag = QStringLiteral("0001");
        f.state.membersByServer[QStringLiteral("s1")] = {me};
        // Arguments: context, channel, no back action, no automatic join, and the rig's media.
        auto* panel = f.show(new VoicePanel(f.context, voiceChannel(), {}, false, f.media));
        button(panel, "voiceJoin")->click();
        // Joined means connecting has ended.
        QTRY_VERIFY(panel->joined());
        QVERIFY(!panel->connecting());
        QCOMPARE(f.sent(QStringLiteral("VOICE_JOIN")).size(), 1);
        // The join's payload carries only the channel id.
        QCOMPARE(json::parse(f.sent(QStringLiteral("VOICE_JOIN"))[0].toUtf8())["d"], (Json{{"channelId", "v1"}}));
        // The state frame travels to the service after the join completed: waited for, not assumed.
        QTRY_COMPARE(f.voiceFrames(), QStringList{stateFrame(R"({"channelId":"v1","muted":false,"deafened":false})")});

        // Until the service reports the own join, the user is the "You" tile.
        QCOMPARE(labels(*panel), QStringList{"You"});
        // While joined, Join hides and Disconnect shows.
        QVERIFY(!button(panel, "voiceJoin")->isVisible());
        QVERIFY(button(panel, "voiceDisconnect")->isVisible());
        // The service reports the own join; the label follows after the event loop runs, hence the
        // retry.
        f.service.push(Json{{"t", "VOICE_STATE_UPDATE"}, {"d", {{"channelId", "v1"}, {"userId", "me"}}}});
        QTRY_COMPARE(labels(*panel), QStringList{"me#0001"});

        toggle(panel, "voiceMute")->click();
        QVERIFY(panel->voiceClient()->muted());
        // Deafening also mutes the client.
        toggle(panel, "voiceDeafen")->click();
        QVERIFY(panel->voiceClient()->muted());
        // Deafened is what the user hears: the playout of the receiving side is silenced.
        QVERIFY(panel->voiceClient()->deafened());
        QVERIFY(f.recvTransport->playoutMuted());
        // Unmuted while still deafened: the third toggle frame reads muted false, deafened true.
        toggle(panel, "voiceMute")->click();
        // Deafening leaves the microphone as it is.
        toggle(panel, "voiceDeafen")->click();
        // After undeafening, the earlier unmute holds: neither muted nor deafened.
        QVERIFY(!panel->voiceClient()->muted());
        QVERIFY(!panel->voiceClient()->deafened());
        QVERIFY(!f.recvTransport->playoutMuted());
        // Five frames: the join's state and one per toggle, in click order.
        QTRY_COMPARE(f.voiceFrames().size(), 5);
        QCOMPARE(f.voiceFrames().mid(1),
                 (QStringList{stateFrame(R"({"channelId":"v1","muted":true,"deafened":false})"),
                              stateFrame(R"({"channelId":"v1","muted":true,"deafened":true})"),
                              stateFrame(R"({"channelId":"v1","muted":false,"deafened":true})"),
                              stateFrame(R"({"channelId":"v1","muted":false,"deafened":false})")}));

        // Deafened again, to show that disconnecting resets it.
        toggle(panel, "voiceDeafen")->click();
        QVERIFY(panel->deafened());
        QVERIFY(f.recvTransport->playoutMuted());
        f.grab(panel, "voice-panel-joined.png");
        QVERIFY(panel->voiceClient()->deafened());
        // Frames 6 and 7 follow the five above and the deafen frame at index 5.
        button(panel, "voiceDisconnect")->click();
        QTRY_VERIFY(!panel->joined());
        QTRY_COMPARE(f.voiceFrames().size(), 8);
        // Leave first, then the state with a null channel.
        QCOMPARE(f.voiceFrames().mid(6), (QStringList{kLeaveFrame, stateFrame(R"({"channelId":null})")}));
        // Deafened resets and the client is dropped.
        QVERIFY(!panel->deafened());
        QVERIFY(!panel->voiceClient());
        // The button goes back to "Join call" and can be clicked.
        QCOMPARE(button(panel, "voiceJoin")->text(), QStringLiteral("Join call"));
        QVERIFY(button(panel, "voiceJoin")->isEnabled());

        // A new join builds a new client, which hears again.
        button(panel, "voiceJoin")->click();
        QTRY_VERIFY(panel->joined());
        // The second join sends a second VOICE_JOIN; its new client starts unmuted and undeafened.
        QCOMPARE(f.sent(QStringLiteral("VOICE_JOIN")).size(), 2);
        QVERIFY(!panel->voiceClient()->muted());
        QVERIFY(!panel->deafened());
        QVERIFY(!panel->voiceClient()->deafened());
        QVERIFY(!f.recvTransport->playoutMuted());
    }

    // Two quick taps on Disconnect leave once: one leave request, one report.
    void disconnectTappedTwiceLeavesOnce() {
        CallRig f;
        QVERIFY(f.connect());
        auto* panel = f.show(new VoicePanel(f.context, voiceChannel(), {}, false, f.media));
        button(panel, "voiceJoin")->click();
        QTRY_VERIFY(panel->joined());
        // Waits for the join's state frame so the frames below start at index 1.
        QTRY_COMPARE(f.voiceFrames().size(), 1);
        QPushButton* disconnect = button(panel, "voiceDisconnect");
        // Both clicks arrive before the event loop handles the first leave.
        QTest::mouseClick(disconnect, Qt::LeftButton);
        QTest::mouseClick(disconnect, Qt::LeftButton);
        QTRY_VERIFY(!panel->joined());
        // A later marker: the next join's request, so a second leave would have been sent by then.
        button(panel, "voiceJoin")->click();
        QTRY_VERIFY(panel->joined());
        // Four frames: the first join's state, one leave, one null state and the next join's
        // state.
        QTRY_COMPARE(f.voiceFrames().size(), 4);
        QCOMPARE(f.voiceFrames().mid(1, 2), (QStringList{kLeaveFrame, stateFrame(R"({"channelId":null})")}));
        // One VOICE_LEAVE request despite two taps.
        QCOMPARE(f.sent(QStringLiteral("VOICE_LEAVE")).size(), 1);
    }

    // The leave is reported and the panel resets even when the client fails to release something.
    void disconnectResetsWhenLeaveFails() {
        CallRig f;
        QVERIFY(f.connect());
        auto* panel = f.show(new VoicePanel(f.context, voiceChannel(), {}, false, f.media));
        button(panel, "voiceJoin")->click();
        QTRY_VERIFY(panel->joined());
        // Deafened before disconnecting, so the reset can be checked.
        toggle(panel, "voiceDeafen")->click();
        QTRY_COMPARE(f.voiceFrames().size(), 2);
        // With closeFails set, the frames, the reset panel and the released tracks must all still
        // follow.
        f.closeFails = true;
        button(panel, "voiceDisconnect")->click();
        QTRY_VERIFY(!panel->joined());
        QTRY_COMPARE(f.voiceFrames().size(), 4);
        QCOMPARE(f.voiceFrames().mid(2), (QStringList{kLeaveFrame, stateFrame(R"({"channelId":null})")}));
        QVERIFY(!panel->voiceClient());
        QVERIFY(!panel->deafened());
        // No media track remains live after the failed release.
        QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 0);
        QVERIFY(button(panel, "voiceJoin")->isVisible());
        QVERIFY(button(panel, "voiceJoin")->isEnabled());
        f.closeFails = false;
    }

    // Joined, but the state's gateway went meanwhile: the call is left before the failure shows.
    void gatewayGoneAfterTheJoinLeavesTheCall() {
        CallRig f;
        QVERIFY(f.connect());
        // CREATE_TRANSPORT gets no reply until releaseHeld, so the join stalls after VOICE_JOIN.
        f.held.insert("VOICE_CREATE_TRANSPORT");
        auto* panel = f.show(new VoicePanel(f.context, voiceChannel(), {}, false, f.media));
        button(panel, "voiceJoin")->click();
        // Waits until the held request has gone out.
        QTRY_COMPARE(f.sent(QStringLiteral("VOICE_CREATE_TRANSPORT")).size(), 1);
        // The call keeps its own gateway; only the state lets go of it.
        const std::shared_ptr<GatewayClient> old = f.state.gateway;
        f.state.gateway.reset();
        // The join resumes and finds no gateway in the state.
        f.releaseHeld();
        QTRY_VERIFY(panel->error().has_value());
        // The failure names the missing gateway connection.
        QCOMPARE(*panel->error(), QStringLiteral("Couldn't join voice channel: no connection to the gateway"));
        QVERIFY(!panel->joined());
        QVERIFY(!panel->connecting());
        // The client stays on the panel, already left.
        QVERIFY(panel->voiceClient()->left());
        QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 0);
        // Both transports are closed.
        QVERIFY(f.sendTransport->closed() && f.recvTransport->closed());
        // A leave goes out, but no state update follows it.
        QTRY_COMPARE(f.voiceFrames(), QStringList{kLeaveFrame});
        // Closing the panel now sends nothing more.
        delete panel;
        // 50 ms lets anything queued by the deletion be sent before the frames are compared again.
        QTest::qWait(50);
        QCOMPARE(f.voiceFrames(), QStringList{kLeaveFrame});
    }

    // The service ends the device's call when the gateway connection drops: once the gateway is back the panel joins
    // again, with the microphone and deafen states the user had.
    void droppedGatewayJoinsAgain_data() {
        // Whether the gateway drops while the transport request is held or after the call is up
        // with mute and deafen set.
        QTest::addColumn<bool>("whileJoining");
        QTest::newRow("in the call") << false;
        QTest::newRow("while the call comes up") << true;
    }
    void droppedGatewayJoinsAgain() {
        QFETCH(bool, whileJoining);
        CallRig f;
        QVERIFY(f.connect());
        auto* panel = f.show(new VoicePanel(f.context, voiceChannel(), {}, false, f.media));
        if (whileJoining) f.held.insert("VOICE_CREATE_TRANSPORT");
        button(panel, "voiceJoin")->click();
        if (whileJoining) {
            QTRY_COMPARE(f.sent(QStringLiteral("VOICE_CREATE_TRANSPORT")).size(), 1);
        } else {
            QTRY_VERIFY(panel->joined());
            toggle(panel, "voiceMute")->click();
            toggle(panel, "voiceDeafen")->click();
            // Three frames: the join's state, then mute, then deafen.
            QTRY_COMPARE(f.voiceFrames().size(), 3);
        }
        // Kept to check later that the first client has left and that the rejoin built another
        // one.
        QPointer<VoiceClient> first(panel->voiceClient());

        // Drops the connection; the retry waits until the state's gateway reports it.
        f.service.dropGateway();
        QTRY_VERIFY(!f.state.gateway->isConnected());
        if (!whileJoining) {
            // Released at once, and said so; the button waits for the connection.
            QTRY_VERIFY(panel->rejoining());
            QVERIFY(!panel->joined());
            QVERIFY(first->left());
            QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 0);
            QVERIFY(label(panel, "voiceError")->isVisible());
            QCOMPARE(label(panel, "voiceError")->text(),
                     QStringLiteral("The connection to the service dropped. Joining the call again…"));
            QVERIFY(!button(panel, "voiceJoin")->isEnabled());
            // Three ASCII dots here, while the error line ends in an ellipsis character.
            QCOMPARE(button(panel, "voiceJoin")->text(), QStringLiteral("Connecting..."));
            QVERIFY(!toggle(panel, "voiceMute")->isVisible());
        }
        // Frames counted before reconnecting, so the restored state must come after.
        const int statesBefore = int(f.voiceFrames().size());
        QVERIFY(f.reconnect());
        // The join under way finishes on the new connection and is then made again: the service ended it.
        f.releaseHeld();
        QTRY_VERIFY(panel->joined());
        // VOICE_JOIN goes out twice in both rows; joins() is 1 when the drop came before the first
        // join finished and 2 when it ended a call already up.
        QCOMPARE(panel->joins(), whileJoining ? 1 : 2);
        QCOMPARE(f.sent(QStringLiteral("VOICE_JOIN")).size(), 2);
        // A different client from the one before the drop.
        QVERIFY(panel->voiceClient() != first.data());
        QVERIFY(!panel->rejoining());
        QVERIFY(!label(panel, "voiceError")->isVisible());
        // What the user had: muted and deafened in the call, silent playout and a disabled microphone track.
        QCOMPARE(panel->voiceClient()->muted(), !whileJoining);
        QCOMPARE(panel->deafened(), !whileJoining);
        QCOMPARE(panel->voiceClient()->deafened(), !whileJoining);
        QCOMPARE(f.recvTransport->playoutMuted(), !whileJoining);
        // The microphone track is enabled exactly when the restored state is unmuted.
        QCOMPARE(panel->voiceClient()->localStream()->getAudioTracks().front()->enabled(), whileJoining);
        // The last state frame repeats the restored flags.
        const QString told = whileJoining ? stateFrame(R"({"channelId":"v1","muted":false,"deafened":false})")
                                          : stateFrame(R"({"channelId":"v1","muted":true,"deafened":true})");
        QTRY_VERIFY(f.voiceFrames().size() > statesBefore);
        QCOMPARE(f.voiceFrames().last(), told);
        // One live track: the new client's microphone.
        QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 1);
    }

    // A transport that fails, or that the unit closes, ends the call's sound for good: the panel leaves the call,
    // says so and offers to join again. A transport that only goes quiet for a while keeps the call.
    void lostTransportEndsTheCall_data() {
        // Which transport reports, the state it reports, and whether that ends the call.
        QTest::addColumn<bool>("sending");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("lost");
        QTest::newRow("sending transport failed") << true << "failed" << true;
        QTest::newRow("receiving transport closed by the unit") << false << "closed" << true;
        QTest::newRow("receiving transport failed") << false << "failed" << true;
        // "disconnected" alone is not a loss.
        QTest::newRow("sending transport disconnected for a while") << true << "disconnected" << false;
    }
    void lostTransportEndsTheCall() {
        QFETCH(bool, sending);
        QFETCH(QString, state);
        QFETCH(bool, lost);
        CallRig f;
        QVERIFY(f.connect());
        auto* panel = f.show(new VoicePanel(f.context, voiceChannel(), {}, false, f.media));
        button(panel, "voiceJoin")->click();
        QTRY_VERIFY(panel->joined());
        toggle(panel, "voiceDeafen")->click();
        QTRY_COMPARE(f.voiceFrames().size(), 2);
        (sending ? f.sendTransport : f.recvTransport)->reportState(QStringLiteral("connected"));
        (sending ? f.sendTransport : f.recvTransport)->reportState(state);
        // lost() is read right after the reports, so it flips within reportState; the panel's
        // reaction comes through the event loop.
        QCOMPARE(panel->voiceClient()->lost(), lost);
        if (!lost) {
            // The slot that would have ended the call was queued before these events are handled.
            QCoreApplication::processEvents();
            // Still joined and not lost after the queued events are handled.
            QVERIFY(panel->joined());
            QVERIFY(!panel->callLost());
            // No frames beyond the join's state and the deafen.
            QCOMPARE(f.voiceFrames().size(), 2);
            return;
        }
        // The panel reacts once the event loop runs, hence the retry.
        QTRY_VERIFY(panel->callLost());
        QVERIFY(!panel->joined());
        // The lost call resets deafen and drops the client.
        QVERIFY(!panel->deafened());
        QVERIFY(!panel->voiceClient());
        QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 0);
        QVERIFY(f.sendTransport->closed() && f.recvTransport->closed());
        // Frames 2 and 3 follow the join's state and the deafen.
        QTRY_COMPARE(f.voiceFrames().size(), 4);
        QCOMPARE(f.voiceFrames().mid(2), (QStringList{kLeaveFrame, stateFrame(R"({"channelId":null})")}));
        QVERIFY(label(panel, "voiceError")->isVisible());
        QCOMPARE(label(panel, "voiceError")->text(),
                 QStringLiteral("The call was lost: the connection to the voice server broke off."));
        QVERIFY(button(panel, "voiceJoin")->isVisible());
        QVERIFY(button(panel, "voiceJoin")->isEnabled());
        // The button offers "Join again" after a lost call.
        QCOMPARE(button(panel, "voiceJoin")->text(), QStringLiteral("Join again"));

        button(panel, "voiceJoin")->click();
        QTRY_VERIFY(panel->joined());
        QVERIFY(!panel->callLost());
        QVERIFY(!label(panel, "voiceError")->isVisible());
        // A second VOICE_JOIN; the new call starts undeafened, unlike the rejoin after a dropped
        // gateway.
        QCOMPARE(f.sent(QStringLiteral("VOICE_JOIN")).size(), 2);
        QTRY_COMPARE(f.voiceFrames().last(), stateFrame(R"({"channelId":"v1","muted":false,"deafened":false})"));
    }

    void youTileFollowsTheClient() {
        CallRig f;
        QVERIFY(f.connect());
        // ann is in the channel before the join.
        f.state.voiceStatesByChannel[QStringLiteral("v1")] = {
            participant(QStringLiteral("u2"), QStringLiteral("ann"), QStringLiteral("0002"))};
        auto* panel = f.show(new VoicePanel(f.context, voiceChannel(), {}, false, f.media));
        button(panel, "voiceJoin")->click();
        QTRY_VERIFY(panel->joined());
        // The "You" tile comes after the listed participants.
        QCOMPARE(labels(*panel), (QStringList{"ann#0002", "You"}));
        toggle(panel, "voiceMute")->click();
        toggle(panel, "voiceDeafen")->click();
        // The "You" tile shows the client's mute and deafen; ann's tile is untouched.
        QVERIFY(panel->tiles()[1]->muted());
        QVERIFY(panel->tiles()[1]->deafened());
        QVERIFY(!panel->tiles()[0]->muted());
        // Once the service lists the own join, its record takes the "You" tile over.
        ParticipantTile* you = panel->tiles()[1];
        // The service's record for the user, appended after ann.
        f.state.voiceStatesByChannel[QStringLiteral("v1")].push_back(
            participant(QStringLiteral("me"), QStringLiteral("me"), QStringLiteral("0001"), true, true));
        f.state.notifyListeners();
        QCOMPARE(labels(*panel), (QStringList{"ann#0002", "me#0001"}));
        // The same tile object, now labelled from the record.
        QCOMPARE(panel->tiles()[1], you);
    }

    void failedJoin_data() {
        // Columns: the request held unanswered (empty for none), the JSON reply to VOICE_JOIN
        // (empty for the rig's default), the microphone failure text, whether no gateway is
        // connected, and the error expected (empty checks only the prefix).
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("joinReply");
        QTest::addColumn<QString>("micFailure");
        QTest::addColumn<bool>("noGateway");
        QTest::addColumn<QString>("error");
        // The held VOICE_JOIN never answers; advancing the clock 15 s ends the join with a
        // timeout.
        QTest::newRow("no reply in 15 s") << "VOICE_JOIN"
                                          << ""
                                          << "" << false << "Couldn't join voice channel: timed out";
        QTest::newRow("transport never described") << "VOICE_CREATE_TRANSPORT"
                                                   << ""
                                                   << "" << false << "Couldn't join voice channel: timed out";
        QTest::newRow("microphone cannot be opened")
            << ""
            << ""
            << "NotFoundError: no audio input" << false << "Couldn't join voice channel: NotFoundError: no audio input";
        // An empty reply lacks rtpCapabilities.
        QTest::newRow("reply without capabilities")
            << ""
            << "{}"
            << "" << false << "Couldn't join voice channel: the service's answer could not be read";
        // A refusal with a reason shows the reason.
        QTest::newRow("refused by the service")
            << ""
            << R"({"error":"voice_unavailable","reason":"voice is not available on this service"})"
            << "" << false << "Couldn't join voice channel: voice is not available on this service";
        // A refusal without a reason shows its error code in parentheses.
        QTest::newRow("refused without a reason")
            << ""
            << R"({"error":"voice_failed"})"
            << "" << false << "Couldn't join voice channel: the service refused the request (voice_failed)";
        // Without a gateway the expected error is empty, so only the prefix and some text after it
        // are checked.
        QTest::newRow("no gateway client") << ""
                                           << ""
                                           << "" << true << "";
    }
    void failedJoin() {
        QFETCH(QString, held);
        QFETCH(QString, joinReply);
        QFETCH(QString, micFailure);
        QFETCH(bool, noGateway);
        QFETCH(QString, error);
        CallRig f;
        // The noGateway row never connects.
        if (!noGateway) QVERIFY(f.connect());
        if (!held.isEmpty()) f.held.insert(held.toStdString());
        if (!joinReply.isEmpty()) f.replies["VOICE_JOIN"] = json::parse(joinReply.toUtf8());
        // Set on every row; empty on those without a microphone failure.
        f.micFailure = micFailure.toStdString();
        auto* panel = f.show(new VoicePanel(f.context, voiceChannel(), {}, false, f.media));
        button(panel, "voiceJoin")->click();
        if (!held.isEmpty()) {
            QTRY_COMPARE(f.sent(held).size(), 1);
            QVERIFY(panel->connecting());
            QCOMPARE(button(panel, "voiceJoin")->text(), QStringLiteral("Connecting..."));
            QVERIFY(!button(panel, "voiceJoin")->isEnabled());
            f.grab(panel, "voice-panel-connecting.png");
            // Advances the rig's clock by 15 s instead of waiting in real time.
            f.clock.advance(std::chrono::milliseconds(15000));
        }
        QTRY_VERIFY(panel->error().has_value());
        QVERIFY(!panel->connecting());
        QVERIFY(!panel->joined());
        QLabel* line = label(panel, "voiceError");
        QVERIFY(line->isVisible());
        QVERIFY(line->text().startsWith(QStringLiteral("Couldn't join voice channel: ")));
        // Some reason must follow the prefix.
        QVERIFY(line->text().size() > QStringLiteral("Couldn't join voice channel: ").size());
        if (!error.isEmpty()) QCOMPARE(line->text(), error);
        QCOMPARE(button(panel, "voiceJoin")->text(), QStringLiteral("Join call"));
        QVERIFY(button(panel, "voiceJoin")->isEnabled());
        // No state is reported; a join that had reached the service is left (once), and nothing stays open.
        const QStringList expected = noGateway ? QStringList{} : QStringList{kLeaveFrame};
        // A join that reached the service is left once; without a gateway nothing is sent.
        QTRY_COMPARE(f.voiceFrames(), expected);
        QCOMPARE(webrtc::MediaStreamTrack::liveCount(), 0);
        // Transports are checked only when the failed join got as far as creating them.
        if (f.sendTransport) QVERIFY(f.sendTransport->closed());
        if (f.recvTransport) QVERIFY(f.recvTransport->closed());
        if (!held.isEmpty()) f.grab(panel, "voice-panel-failed.png");

        // The line stays until the next join starts.
        f.held.clear();
        f.micFailure.clear();
        // A reply with router capabilities, so the next join succeeds.
        f.replies["VOICE_JOIN"] = Json{{"rtpCapabilities", voice_rig::routerCapabilities()}};
        // The noGateway row connects now so the next join can reach the service.
        if (noGateway) QVERIFY(f.connect());
        button(panel, "voiceJoin")->click();
        // The error clears at the click, before the join finishes.
        QVERIFY(!panel->error());
        QTRY_VERIFY(panel->joined());
        // The line hides once joined.
        QVERIFY(!line->isVisible());
    }

    void closingThePanelLeavesTheCall_data() {
        // Whether the panel is closed after the join finished or while its transport request is
        // held.
        QTest::addColumn<bool>("finishJoin");
        QTest::newRow("joined") << true;
        QTest::newRow("still connecting") << false;
    }
    void closingThePanelLeavesTheCall() {
        QFETCH(bool, finishJoin);
        CallRig f;
        QVERIFY(f.connect());
        if (!finishJoin) f.held.insert("VOICE_CREATE_TRANSPORT");
        // The panel lives inside a shown holder; deleting it is what closes it.
        auto* holder = f.show(new QWidget);
        auto* panel = new VoicePanel(f.context, voiceChannel(), {}, false, f.media, holder);
        panel->show();
        button(panel, "voiceJoin")->click();
        if (finishJoin)
            QTRY_VERIFY(panel->joined());
        else
            QTRY_COMPARE(f.sent(QStringLiteral("VOICE_CREATE_TRANSPORT")).size(), 1);
        // A finished join has reported its state; that frame may still be on its way to the service.
        const int before = finishJoin ? 1 : 0;
        QTRY_COMPARE(f.voiceFrames().size(), before);
        // Closing leaves the call: leave, then a null state.
        delete panel;
        QTRY_COMPARE(f.voiceFrames().size(), before + 2);
        QCOMPARE(f.voiceFrames().mid(before), (QStringList{kLeaveFrame, stateFrame(R"({"channelId":null})")}));
        // A join that was still running reports nothing when its reply comes late.
        f.clock.advance(std::chrono::milliseconds(15000));
        // After the clock passes the 15 s limit, 50 ms lets a late reply or timeout act; the frame
        // count must not change.
        QTest::qWait(50);
        QCOMPARE(f.voiceFrames().size(), before + 2);
    }

    void closingWithoutClientSendsNothing() {
        CallRig f;
        QVERIFY(f.connect());
        auto* holder = f.show(new QWidget);
        // Shown but never joined, so it has no client.
        auto* panel = new VoicePanel(f.context, voiceChannel(), {}, false, f.media, holder);
        panel->show();
        delete panel;
        QTest::qWait(50);
        // Closing a panel that never joined sends no frame.
        QVERIFY(f.voiceFrames().isEmpty());
    }

    void autoJoinAfterTheFirstFrameAndBackAction() {
        CallRig f;
        QVERIFY(f.connect());
        int backs = 0;
        // autoJoin true with a back action that counts its calls; Join is never clicked.
        auto* panel = f.show(new VoicePanel(
            f.context, dmChannel(), [&] { ++backs; }, true, f.media));
        QTRY_VERIFY(panel->joined());
        // The automatic join is for the direct call d1.
        QCOMPARE(json::parse(f.sent(QStringLiteral("VOICE_JOIN"))[0].toUtf8())["d"], (Json{{"channelId", "d1"}}));
        auto* back = panel->findChild<QToolButton*>(QStringLiteral("voiceBack"));
        QVERIFY(back->isVisible());
        back->click();
        // The back arrow runs the given action once.
        QTRY_COMPARE(backs, 1);
    }
};

// Generates main, which runs every private slot of the class as a test.
QTEST_MAIN(TestVoicePanel)
#include "test_voice_panel.moc"
