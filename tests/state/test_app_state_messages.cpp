// Encrypted messaging of the application state with real encryption: this client (u1 on d1) against peer devices
// in the same process, the service's part played by the scripted service and a key directory.

#include "message_scene.h"

#include <QSignalSpy>
#include "support/qt_test.h"

using scripted::Reply;
using namespace std::chrono_literals;

namespace {
QStringList ids(const ChannelTimeline& list) {
    QStringList out;
    for (const ChatMessage& m : list) out << m.id;
    return out;
}
QStringList texts(const ChannelTimeline& list) {
    QStringList out;
    for (const ChatMessage& m : list) out << m.plaintext;
    return out;
}
QStringList bodyKeysOf(const Json& object) {
    QStringList out;
    for (const auto& [key, value] : object.items()) out << json::toQString(key);
    return out;
}
// A first-contact message is a version byte and protocol-buffer fields; field 4 is the inner message, whose last
// byte belongs to its authentication code. (The trailing fields, such as the registration id, are not
// authenticated, so spoiling the last bytes of the whole message proves nothing.)
QByteArray spoilInnerMac(QByteArray raw) {
    qsizetype i = 1;
    auto varint = [&] {
        quint64 value = 0;
        for (int shift = 0; i < raw.size(); shift += 7) {
            const auto byte = quint8(raw[i++]);
            value |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80)) break;
        }
        return value;
    };
    while (i < raw.size()) {
        const quint64 tag = varint();
        if ((tag & 7) == 0) {
            varint();
            continue;
        }
        const auto length = qsizetype(varint());
        if (tag >> 3 == 4) {
            raw[i + length - 1] = char(raw[i + length - 1] ^ 0x01);
            return raw;
        }
        i += length;
    }
    qFatal("no inner message");
}
// Each row as "id:status:text", with "local" for a local id and "-" for a message that did not go out from here.
QStringList rowsOf(const ChannelTimeline& list) {
    QStringList out;
    for (const ChatMessage& m : list) {
        const QString id = m.id.startsWith(kLocalMessageIdPrefix) ? QStringLiteral("local") : m.id;
        QString status = QStringLiteral("-");
        if (const auto s = list.sendStatus(m.id)) {
            const char* names[] = {"waiting", "sent", "confirmed", "failed"};
            status = QString::fromLatin1(names[int(*s)]);
        }
        out << id + u':' + status + u':' + m.plaintext;
    }
    return out;
}
QStringList entryDevices(const Json& frame) {
    QStringList out;
    for (const Json& e : frame.at("ciphers")) out << json::requireString(e, "recipientDeviceId");
    return out;
}
}  // namespace

class TestAppStateMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entriesFollowRecipientsThenOwnDevices();
    void firstContactThenReplies();
    void deviceListsAreCachedForTwoMinutes();
    void outOfDateDeviceListIsDropped_data();
    void outOfDateDeviceListIsDropped();
    void readyAfterAnOutageReloadsTheOpenChannel_data();
    void readyAfterAnOutageReloadsTheOpenChannel();
    void failedDeviceListLeavesNothingSent();
    void unsentMessageIsMarkedFailed_data();
    void unsentMessageIsMarkedFailed();
    void ownEchoLetsTheUserEditDeleteAndReact();
    void editFromAnotherDeviceOfTheAuthorIsIgnored();
    void incomingMessages_data();
    void incomingMessages();
    void ownMessageFromAnotherDeviceTakesNoPendingCopy();
    void historyReloadKeepsOwnMessagesAndReusesTexts();
    void messageArrivingDuringHistoryLoadIsKept();
    void twoHistoryLoadsOfOneChannel_data();
    void twoHistoryLoadsOfOneChannel();
    void sentCopyWaitsForItsEcho_data();
    void sentCopyWaitsForItsEcho();
    void lostEchoIsFoundInTheHistory_data();
    void lostEchoIsFoundInTheHistory();
    void echoAdoptsOnlyItsOwnCopy_data();
    void echoAdoptsOnlyItsOwnCopy();
    void deletesAndEditsDuringALoadWin_data();
    void deletesAndEditsDuringALoadWin();
    void readUpToTheNewestMessage_data();
    void readUpToTheNewestMessage();
    void readMarkNewsOnlyWhenTheMarkChanges_data();
    void readMarkNewsOnlyWhenTheMarkChanges();
};

void TestAppStateMessages::entriesFollowRecipientsThenOwnDevices() {
    MessageScene s;
    for (auto [u, d] : {std::pair{"u2", "d21"}, {"u2", "d22"}, {"u3", "d31"}, {"u3", "d32"}, {"u1", "d2"}})
        s.peer(u, d);

    awaitTask(s.state->sendDirectMessage("c1", "hello", {"u2", "u3"}, std::nullopt));
    const auto frames = s.sentMessages(1);
    QCOMPARE(frames.size(), std::size_t(1));
    const Json& frame = frames[0];
    QCOMPARE(bodyKeysOf(frame), (QStringList{"channelId", "ciphers", "replyToId"}));
    QCOMPARE(frame.at("replyToId"), Json(nullptr));
    QCOMPARE(entryDevices(frame), (QStringList{"d21", "d22", "d31", "d32", "d1", "d2"}));
    for (const Json& e : frame.at("ciphers")) {
        QCOMPARE(bodyKeysOf(e), (QStringList{"recipientDeviceId", "messageType", "ciphertext"}));
        QCOMPARE(e.at("messageType"), Json("prekey"));
    }
    // Each peer reads its own entry.
    QCOMPARE(s.peer("u3", "d32").decrypt(MessageScene::entryFor(frame, "d32"), "u1", "d1"), QString("hello"));
    QCOMPARE(s.peer("u1", "d2").decrypt(MessageScene::entryFor(frame, "d2"), "u1", "d1"), QString("hello"));

    const ChatMessage& local = s.messages("c1").at(0);
    QVERIFY(local.id.startsWith("local-"));
    QCOMPARE(local.id.mid(6).toLongLong() / 1000, local.createdAt.toMSecsSinceEpoch());
    QVERIFY(!local.pending);
    QVERIFY(!s.state->isMessageFailed(local.id));
    QCOMPARE(s.state->lastMessageAt["c1"], local.createdAt);
    QVERIFY(!s.state->isChannelUnread("c1"));
}

void TestAppStateMessages::firstContactThenReplies() {
    MessageScene s;
    PeerDevice& bob = s.peer("u2", "d21");
    awaitTask(s.state->sendDirectMessage("dm1", "one", {"u2"}, std::nullopt));
    awaitTask(s.state->sendDirectMessage("dm1", "two", {"u2"}, std::nullopt));
    auto frames = s.sentMessages(2);
    QCOMPARE(MessageScene::entryFor(frames[1], "d21").at("messageType"), Json("prekey"));
    QCOMPARE(bob.decrypt(MessageScene::entryFor(frames[0], "d21"), "u1", "d1"), QString("one"));
    QCOMPARE(bob.decrypt(MessageScene::entryFor(frames[1], "d21"), "u1", "d1"), QString("two"));

    // Bob answers; the answer decrypts here, and from then on this side speaks "whisper".
    const Json reply = bob.messageFor("u1", "d1", "m9", "dm1", "three");
    QCOMPARE(reply.at("messageType"), Json("whisper"));
    s.push("MESSAGE_CREATE", reply);
    QTRY_COMPARE(s.messages("dm1").size(), std::size_t(3));
    QCOMPARE(s.messages("dm1").back().plaintext, QString("three"));
    QCOMPARE(s.state->unreadByChannel["dm1"], 1);
    awaitTask(s.state->sendDirectMessage("dm1", "four", {"u2"}, std::nullopt));
    frames = s.sentMessages(3);
    QCOMPARE(MessageScene::entryFor(frames[2], "d21").at("messageType"), Json("whisper"));
    QCOMPARE(bob.decrypt(MessageScene::entryFor(frames[2], "d21"), "u1", "d1"), QString("four"));

    // The same protocol message delivered twice is shown once.
    s.push("MESSAGE_CREATE", reply);
    s.push("TYPING", Json{{"channelId", "dm1"}, {"userId", "u2"}});
    QTRY_VERIFY(s.state->typingByChannel["dm1"].contains("u2"));
    QCOMPARE(s.messages("dm1").size(), std::size_t(4));
}

void TestAppStateMessages::deviceListsAreCachedForTwoMinutes() {
    MessageScene s;
    s.peer("u2", "d21");
    auto fetches = [&] { return s.service.requestsTo("GET", "/keys/devices/u2").size(); };
    awaitTask(s.state->sendDirectMessage("c1", "a", {"u2"}, std::nullopt));
    QCOMPARE(fetches(), std::size_t(1));
    s.clock.advance(119999ms);
    s.peer("u2", "d22");  // a new device is not seen while the list is cached
    awaitTask(s.state->sendDirectMessage("c1", "b", {"u2"}, std::nullopt));
    QCOMPARE(fetches(), std::size_t(1));
    QCOMPARE(entryDevices(s.sentMessages(2)[1]), (QStringList{"d21", "d1"}));
    s.clock.advance(1ms);
    awaitTask(s.state->sendDirectMessage("c1", "c", {"u2"}, std::nullopt));
    QCOMPARE(fetches(), std::size_t(2));
    QCOMPARE(entryDevices(s.sentMessages(3)[2]), (QStringList{"d21", "d22", "d1"}));
}

// Within the two minutes, a message from a device that the cached list lacks, or this account's own sign-in (which
// registers a device), drops that user's list: the next send fetches it again and reaches the new device.
void TestAppStateMessages::outOfDateDeviceListIsDropped_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("user");  // whose list is counted
    QTest::addColumn<int>("fetches");   // of that list, after the second send
    QTest::newRow("message from an unlisted device") << "unlisted"
                                                     << "u2" << 2;
    QTest::newRow("message from a listed device") << "listed"
                                                  << "u2" << 1;
    QTest::newRow("own sign-in registers a device") << "sign-in"
                                                    << "u1" << 2;
}
void TestAppStateMessages::outOfDateDeviceListIsDropped() {
    QFETCH(QString, event);
    QFETCH(QString, user);
    QFETCH(int, fetches);
    MessageScene s;
    s.peer("u2", "d21");
    auto fetched = [&] { return int(s.service.requestsTo("GET", "/keys/devices/" + user.toUtf8()).size()); };
    awaitTask(s.state->sendDirectMessage("c1", "a", {"u2"}, std::nullopt));
    QCOMPARE(fetched(), 1);
    s.clock.advance(30s);
    if (event == "sign-in") {
        s.signIn();
        QTRY_VERIFY(s.state->gateway->isOpen());
    } else {
        const QString device = event == "unlisted" ? "d22" : "d21";
        s.push("MESSAGE_CREATE", s.peer("u2", device).messageFor("u1", "d1", "m1", "c1", "hi"));
        QTRY_COMPARE(s.messages("c1").size(), std::size_t(2));
    }
    awaitTask(s.state->sendDirectMessage("c1", "b", {"u2"}, std::nullopt));
    QCOMPARE(fetched(), fetches);
    if (event == "unlisted") QCOMPARE(entryDevices(s.sentMessages(2)[1]), (QStringList{"d21", "d22", "d1"}));
}

// A message the service stored while the connection was down shows in the open channel once "READY" comes after
// the reconnect; a channel that no view shows is not loaded.
void TestAppStateMessages::readyAfterAnOutageReloadsTheOpenChannel_data() {
    QTest::addColumn<bool>("shown");
    QTest::newRow("channel open") << true;
    QTest::newRow("channel not open") << false;
}
void TestAppStateMessages::readyAfterAnOutageReloadsTheOpenChannel() {
    QFETCH(bool, shown);
    MessageScene s;
    if (shown) s.state->channelShown("c1");
    s.service.dropGateway();
    QTRY_VERIFY(s.state->gateway->reconnectPending());
    const Json missed = s.peer("u2", "d21").messageFor("u1", "d1", "m7", "c1", "while away");
    s.service.reply("GET", "/channels/c1/messages", Reply::json(200, Json::array({missed})));
    s.service.reply("GET", "/channels/c1/reactions", Reply::json(200, Json::array()));
    s.clock.advance(1s);
    QTRY_VERIFY(s.state->gateway->isOpen());
    QTRY_COMPARE(s.service.openConnections(), 1);
    s.push("READY", Json::object());
    if (shown) {
        QTRY_COMPARE(texts(s.messages("c1")), QStringList{"while away"});
    } else {
        QTest::qWait(100);
        QVERIFY(s.service.requestsTo("GET", "/channels/c1/messages").empty());
    }
}

void TestAppStateMessages::failedDeviceListLeavesNothingSent() {
    MessageScene s;
    s.service.reply("GET", "/keys/devices/u2", Reply::error(500, "boom"));
    s.service.responder = nullptr;
    s.service.reply("GET", "/keys/devices/u1", Reply::json(200, s.directory->devicesOf("u1")));
    bool failed = false;
    try {
        awaitTask(s.state->sendDirectMessage("c1", "lost", {"u2"}, std::nullopt));
    } catch (const ApiError&) {
        failed = true;
    }
    QVERIFY(failed);
    QTest::qWait(100);
    QVERIFY(s.sentMessages().empty());
    QCOMPARE(s.messages("c1").size(), std::size_t(1));
    const ChatMessage& m = s.messages("c1")[0];
    QCOMPARE(m.plaintext, QString("lost"));
    QVERIFY2(!m.pending && s.state->isMessageFailed(m.id), "a message that never went out is marked failed");
}

void TestAppStateMessages::unsentMessageIsMarkedFailed_data() {
    QTest::addColumn<QString>("cause");
    QTest::newRow("gateway down") << "gateway";
    QTest::newRow("no device to encrypt for") << "keys";
    // Sent anyway, the message would leave a ratchet state behind that a restart forgets: the next message would
    // go out under a key already used, which the recipient refuses.
    QTest::newRow("ratchet state cannot be stored") << "store";
}

void TestAppStateMessages::unsentMessageIsMarkedFailed() {
    QFETCH(QString, cause);
    MessageScene s;
    s.peer("u2", "d21");
    if (cause == "gateway") {
        s.service.refuseGateway = true;
        s.service.dropGateway();
        QTRY_COMPARE(s.service.openConnections(), 0);
    } else if (cause == "store") {
        s.store->onCall = [](const QString& op, const QString& key) {
            if (op == "write" && key == "signal_kv_session_store") throw StorageError("disk full");
        };
    } else {
        // Every device is listed, but no key bundle can be had: not even this device gets a copy.
        s.service.responder = [](const scripted::Request& r) -> std::optional<Reply> {
            if (r.path.startsWith("/keys/devices/")) {
                return Reply::json(200, Json{{"devices", Json::array({Json{{"id", "d9"}}})}});
            }
            if (r.path.startsWith("/keys/bundle/")) return Reply::error(404, "not_found");
            return std::nullopt;
        };
    }
    bool failed = false;
    try {
        awaitTask(s.state->sendDirectMessage("c1", "into the void", {"u2"}, std::nullopt));
    } catch (const AppError&) {
        failed = true;
    }
    QVERIFY(failed);
    if (cause == "keys") QCOMPARE(s.sentMessages(1).at(0).at("ciphers"), Json::array());
    if (cause == "store") {
        QTest::qWait(50);
        QCOMPARE(s.service.framesOfType("MESSAGE_CREATE").size(), std::size_t(0));
        s.store->onCall = nullptr;
    }
    const ChatMessage& m = s.messages("c1").at(0);
    QVERIFY(!m.pending);
    QVERIFY(s.state->isMessageFailed(m.id));
    QCOMPARE(m.plaintext, QString("into the void"));
}

void TestAppStateMessages::ownEchoLetsTheUserEditDeleteAndReact() {
    MessageScene s;
    PeerDevice& bob = s.peer("u2", "d21");
    awaitTask(s.state->sendDirectMessage("c1", "first", {"u2"}, std::nullopt));
    awaitTask(s.state->sendDirectMessage("c1", "second", {"u2"}, std::nullopt));
    const auto frames = s.sentMessages(2);
    QCOMPARE(bob.decrypt(MessageScene::entryFor(frames[0], "d21"), "u1", "d1"), QString("first"));
    QCOMPARE(bob.decrypt(MessageScene::entryFor(frames[1], "d21"), "u1", "d1"), QString("second"));

    // The echo of the second frame arrives first: it still finds its own copy.
    s.push("MESSAGE_CREATE", MessageScene::echoOf(frames[1], "m2"));
    s.push("MESSAGE_CREATE", MessageScene::echoOf(frames[0], "m1"));
    QTRY_COMPARE(ids(s.messages("c1")), (QStringList{"m1", "m2"}));
    QCOMPARE(texts(s.messages("c1")), (QStringList{"first", "second"}));
    QCOMPARE(s.messages("c1")[0].createdAt, *parseIsoDateTime("2026-12-15T11:00:00.000Z"));
    QCOMPARE(s.state->unreadByChannel["c1"], 0);

    s.service.reply("PATCH", "/messages/m1", Reply::json(200));
    awaitTask(s.state->editMessage("c1", "m1", "first, edited", {"u2"}));
    const Json edit = s.service.requestsTo("PATCH", "/messages/m1").at(0).json();
    QCOMPARE(entryDevices(edit), (QStringList{"d21"}));  // not for this device itself
    QCOMPARE(bob.decrypt(edit.at("ciphers")[0], "u1", "d1"), QString("first, edited"));
    QCOMPARE(s.messages("c1")[0].plaintext, QString("first, edited"));
    QVERIFY(s.messages("c1")[0].editedAt);

    s.service.reply("POST", "/messages/m2/reactions", Reply::json(200));
    s.service.reply("DELETE", "/messages/m2/reactions/%F0%9F%91%8D", Reply::json(200));
    awaitTask(s.state->toggleReaction("c1", "m2", "👍"));
    QCOMPARE(s.service.requestsTo("POST", "/messages/m2/reactions").at(0).json(), (Json{{"emoji", "👍"}}));
    s.push("REACTION_ADD", Json{{"channelId", "c1"}, {"messageId", "m2"}, {"emoji", "👍"}, {"userId", "u1"}});
    s.push("TYPING", Json{{"channelId", "c1"}, {"userId", "u2"}});
    QTRY_VERIFY(s.state->typingByChannel["c1"].contains("u2"));
    QCOMPARE(s.messages("c1")[1].reactions->at("👍").size(), std::size_t(1));
    awaitTask(s.state->toggleReaction("c1", "m2", "👍"));
    QCOMPARE(s.service.requestsTo("DELETE", "/messages/m2/reactions/%F0%9F%91%8D").size(), std::size_t(1));
    QVERIFY(s.messages("c1")[1].reactions->empty());

    s.service.reply("DELETE", "/messages/m2", Reply::json(200));
    awaitTask(s.state->deleteMessage("c1", "m2"));
    QCOMPARE(ids(s.messages("c1")), (QStringList{"m1"}));
}

void TestAppStateMessages::editFromAnotherDeviceOfTheAuthorIsIgnored() {
    MessageScene s;
    PeerDevice& bobPhone = s.peer("u2", "d21");
    PeerDevice& bobLaptop = s.peer("u2", "d22");
    s.push("MESSAGE_CREATE", bobPhone.messageFor("u1", "d1", "m1", "c1", "original"));
    QTRY_COMPARE(s.messages("c1").size(), std::size_t(1));

    auto update = [](PeerDevice& from, const char* text) {
        OutgoingCipher c = awaitTask(from.e2ee.encryptForDevice("d1", "u1", text));
        return Json{{"channelId", "c1"},
                    {"id", "m1"},
                    {"messageType", json::toStd(c.messageType)},
                    {"ciphertext", json::toStd(c.ciphertext)},
                    {"editedAt", "2026-12-15T12:00:00.000Z"}};
    };
    s.push("MESSAGE_UPDATE", update(bobLaptop, "forged"));
    s.push("MESSAGE_UPDATE", update(bobPhone, "corrected"));
    QTRY_COMPARE(s.messages("c1")[0].plaintext, QString("corrected"));
    QCOMPARE(s.messages("c1")[0].editedAt, *parseIsoDateTime("2026-12-15T12:00:00.000Z"));
}

void TestAppStateMessages::incomingMessages_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("damage");  // how the event is spoiled on its way, "" for not at all
    QTest::addColumn<bool>("shown");
    QTest::newRow("plain") << QByteArray("hi there") << "" << true;
    QTest::newRow("emoji") << QByteArray("\xF0\x9F\x8E\x89 party") << "" << true;
    QTest::newRow("invalid UTF-8") << QByteArray("bad \xC3\x28 bytes") << "" << false;
    QTest::newRow("overlong UTF-8") << QByteArray("\xC0\xAF") << "" << false;
    QTest::newRow("ciphertext flipped") << QByteArray("hi") << "flip" << false;
    QTest::newRow("bad date") << QByteArray("hi") << "date" << false;
}

void TestAppStateMessages::incomingMessages() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, damage);
    QFETCH(bool, shown);
    MessageScene s;
    s.state->appInForeground = false;
    Json event = s.peer("u2", "d21").messageFor("u1", "d1", "m1", "c1", bytes);
    if (damage == "flip") {
        const QByteArray raw =
            QByteArray::fromBase64(QByteArray::fromStdString(event["ciphertext"].get<std::string>()));
        event["ciphertext"] = spoilInnerMac(raw).toBase64().toStdString();
    } else if (damage == "date") {
        event["createdAt"] = "yesterday";
    }
    s.push("MESSAGE_CREATE", event);
    s.push("TYPING", Json{{"channelId", "c9"}, {"userId", "u2"}});
    QTRY_VERIFY(s.state->typingByChannel["c9"].contains("u2"));
    QCOMPARE(s.messages("c1").size(), std::size_t(shown ? 1 : 0));
    QCOMPARE(s.state->unreadByChannel["c1"], shown ? 1 : 0);
    if (shown) QCOMPARE(s.messages("c1")[0].plaintext, QString::fromUtf8(bytes));
}

void TestAppStateMessages::ownMessageFromAnotherDeviceTakesNoPendingCopy() {
    MessageScene s;
    PeerDevice& myPhone = s.peer("u1", "d2");
    // A copy that never went out, with the same text the other device sends.
    s.service.refuseGateway = true;
    s.service.dropGateway();
    QTRY_COMPARE(s.service.openConnections(), 0);
    try {
        awaitTask(s.state->sendDirectMessage("c1", "same", {}, std::nullopt));
    } catch (const AppError&) {
    }
    s.service.refuseGateway = false;
    s.clock.advance(1s);  // the reconnect
    QTRY_COMPARE(s.service.openConnections(), 1);
    s.push("MESSAGE_CREATE", myPhone.messageFor("u1", "d1", "m5", "c1", "same"));
    QTRY_COMPARE(s.messages("c1").size(), std::size_t(2));
    QVERIFY(s.state->isMessageFailed(s.messages("c1")[0].id));
    QCOMPARE(s.messages("c1")[1].id, QString("m5"));
    QCOMPARE(s.state->unreadByChannel["c1"], 0);
}

void TestAppStateMessages::historyReloadKeepsOwnMessagesAndReusesTexts() {
    MessageScene s;
    PeerDevice& bob = s.peer("u2", "d21");
    awaitTask(s.state->sendDirectMessage("c1", "mine", {"u2"}, std::nullopt));
    const Json mine = s.sentMessages(1)[0];
    QCOMPARE(bob.decrypt(MessageScene::entryFor(mine, "d21"), "u1", "d1"), QString("mine"));
    s.push("MESSAGE_CREATE", MessageScene::echoOf(mine, "m1"));
    const Json theirs = bob.messageFor("u1", "d1", "m2", "c1", "theirs");
    s.push("MESSAGE_CREATE", theirs);
    QTRY_COMPARE(ids(s.messages("c1")), (QStringList{"m1", "m2"}));

    // History, newest first: both, plus one this device never saw and one it cannot read.
    Json echo = MessageScene::echoOf(mine, "m1");
    Json fresh = bob.messageFor("u1", "d1", "m3", "c1", "fresh");
    fresh["editedAt"] = "2026-12-15T13:00:00.000Z";
    Json unreadable = fresh;
    unreadable["id"] = "m4";
    // The replay is older than the original, so the original is the one that decrypts (items go newest first).
    s.service.reply("GET", "/channels/c1/messages", Reply::json(200, Json::array({fresh, unreadable, theirs, echo})));
    s.service.reply("GET", "/channels/c1/reactions",
                    Reply::json(200, Json::array({Json{{"messageId", "m2"}, {"emoji", "🎉"}, {"userId", "u2"}},
                                                  Json{{"messageId", "m2"}, {"emoji", "👍"}, {"userId", "u1"}},
                                                  Json{{"messageId", "m2"}, {"emoji", "🎉"}, {"userId", "u1"}}})));
    for (int round = 0; round < 2; ++round) {
        awaitTask(s.state->loadHistory("c1"));
        QCOMPARE(ids(s.messages("c1")), (QStringList{"m1", "m2", "m3"}));
        QCOMPARE(texts(s.messages("c1")), (QStringList{"mine", "theirs", "fresh"}));
        const auto& reactions = *s.messages("c1")[1].reactions;
        QCOMPARE(reactions.begin()->first, QString("🎉"));
        QCOMPARE(reactions.at("🎉").size(), std::size_t(2));
        QCOMPARE(s.state->unreadByChannel["c1"], 0);
        QVERIFY(!s.state->isChannelUnread("c1"));
    }
    QVERIFY(s.messages("c1")[2].editedAt);
}

void TestAppStateMessages::messageArrivingDuringHistoryLoadIsKept() {
    MessageScene s;
    PeerDevice& bob = s.peer("u2", "d21");
    const Json old = bob.messageFor("u1", "d1", "m1", "c1", "old");
    s.push("MESSAGE_CREATE", old);
    QTRY_COMPARE(s.messages("c1").size(), std::size_t(1));
    s.service.reply("GET", "/channels/c1/messages", Reply::json(200, Json::array({old})).after(300));
    s.service.reply("GET", "/channels/c1/reactions", Reply::json(200, Json::array()));

    auto load = s.state->loadHistory("c1");
    QTRY_COMPARE(s.service.requestsTo("GET", "/channels/c1/messages").size(), std::size_t(1));
    s.push("MESSAGE_CREATE", bob.messageFor("u1", "d1", "m2", "c1", "meanwhile"));
    QTRY_COMPARE(s.messages("c1").size(), std::size_t(2));
    awaitTask(s.state->sendDirectMessage("c1", "sent meanwhile", {"u2"}, std::nullopt));
    awaitTask(std::move(load));
    QCOMPARE(texts(s.messages("c1")), (QStringList{"old", "meanwhile", "sent meanwhile"}));
}

void TestAppStateMessages::twoHistoryLoadsOfOneChannel_data() {
    QTest::addColumn<int>("firstReplyDelayMs");
    // The channel is left and opened again while the first load still decrypts: both decrypt the same items.
    QTest::newRow("both replies at once") << 0;
    // The second reply comes first; the first load still writes before it.
    QTest::newRow("first reply late") << 200;
}

void TestAppStateMessages::twoHistoryLoadsOfOneChannel() {
    QFETCH(int, firstReplyDelayMs);
    MessageScene s;
    PeerDevice& bob = s.peer("u2", "d21");
    // Enough that decrypting them gives the loop turns in between, where the second load comes in.
    constexpr int kCount = 300;
    const QDateTime base(QDate(2026, 12, 15), QTime(8, 0), Qt::UTC);
    Json history = Json::array();
    QStringList expected;
    for (int i = 1; i <= kCount; ++i) {
        const QString id = QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
        Json item = bob.messageFor("u1", "d1", id, "c1", QStringLiteral("text %1").arg(i).toUtf8());
        item["createdAt"] = json::toStd(base.addSecs(i * 60).toString(Qt::ISODateWithMs));
        // Newest first, as the service sends it.
        history.insert(history.begin(), item);
        expected << id;
    }
    s.service.replyOnce("GET", "/channels/c1/messages", Reply::json(200, history).after(firstReplyDelayMs));
    s.service.reply("GET", "/channels/c1/messages", Reply::json(200, history));
    s.service.reply("GET", "/channels/c1/reactions", Reply::json(200, Json::array()));

    auto first = s.state->loadHistory("c1");
    auto second = s.state->loadHistory("c1");
    awaitTask(std::move(second));
    // The later load took its turn after the earlier one, whichever reply came first.
    QVERIFY2(first.isReady(), "the later load ended before the earlier one");
    awaitTask(std::move(first));
    // Every message once, oldest first, with its text: no load spent a protocol message the other one needed.
    QCOMPARE(ids(s.messages("c1")), expected);
    QCOMPARE(texts(s.messages("c1")).last(), QStringLiteral("text %1").arg(kCount));
    QVERIFY(!texts(s.messages("c1")).contains(QString()));
}

void TestAppStateMessages::sentCopyWaitsForItsEcho_data() {
    QTest::addColumn<bool>("gatewayDown");
    QTest::addColumn<int>("echoAfterSeconds");  // -1: no echo
    QTest::addColumn<bool>("failedAtDeadline");
    QTest::addColumn<bool>("settledAtEnd");
    QTest::newRow("echo in time") << false << 14 << false << true;
    QTest::newRow("no echo") << false << -1 << true << false;
    // The frame did reach the service after all: the copy takes its id and is no longer marked.
    QTest::newRow("echo after the deadline") << false << 20 << true << true;
    QTest::newRow("gateway known to be down") << true << -1 << true << false;
}

void TestAppStateMessages::sentCopyWaitsForItsEcho() {
    QFETCH(bool, gatewayDown);
    QFETCH(int, echoAfterSeconds);
    QFETCH(bool, failedAtDeadline);
    QFETCH(bool, settledAtEnd);
    MessageScene s;
    s.peer("u2", "d21");
    if (gatewayDown) {
        s.service.refuseGateway = true;
        s.service.dropGateway();
        QTRY_VERIFY(!s.state->gateway->isOpen());
    }
    bool failed = false;
    auto sending = s.state->sendDirectMessage("c1", "hello?", {"u2"}, std::nullopt);
    // Written at once, waiting to go out: the only state in which it is pending. Known to be down, the
    // connection fails it before the send first waits.
    QCOMPARE(rowsOf(s.messages("c1")), QStringList{gatewayDown ? "local:failed:hello?" : "local:waiting:hello?"});
    QCOMPARE(s.messages("c1").at(0).pending, !gatewayDown);
    // Every step of its status is told as its row replaced.
    QSignalSpy steps(&s.messages("c1"), &ChannelTimeline::replaced);
    try {
        awaitTask(std::move(sending));
    } catch (const AppError&) {
        failed = true;
    }
    QCOMPARE(failed, gatewayDown);
    QCOMPARE(steps.size(), gatewayDown ? 0 : 1);
    QVERIFY(!s.messages("c1").at(0).pending);
    QCOMPARE(rowsOf(s.messages("c1")), QStringList{gatewayDown ? "local:failed:hello?" : "local:sent:hello?"});
    const QString localId = s.messages("c1").at(0).id;
    if (gatewayDown) {
        // Failed at once: nothing was fetched or encrypted for a connection known to be down.
        QVERIFY(s.state->isMessageFailed(localId));
        QCOMPARE(s.service.requestsTo("GET", "/keys/devices/u2").size(), std::size_t(0));
        return;
    }
    const Json frame = s.sentMessages(1).at(0);
    QVERIFY(!s.state->isMessageFailed(localId));

    auto echo = [&] {
        s.push("MESSAGE_CREATE", MessageScene::echoOf(frame, "m1"));
        QTRY_COMPARE(s.messages("c1").at(0).id, QStringLiteral("m1"));
    };
    if (echoAfterSeconds >= 0 && echoAfterSeconds < 15) {
        s.clock.advance(std::chrono::seconds(echoAfterSeconds));
        echo();
    }
    s.clock.advance(15s);
    QCOMPARE(s.state->isMessageFailed(localId), failedAtDeadline);
    if (echoAfterSeconds >= 15) echo();
    QCOMPARE(s.messages("c1").size(), std::size_t(1));
    QCOMPARE(s.messages("c1").at(0).id, settledAtEnd ? QStringLiteral("m1") : localId);
    QCOMPARE(s.state->isMessageFailed(localId), !settledAtEnd);
    QVERIFY(!s.state->isMessageFailed(QStringLiteral("m1")));
    QCOMPARE(rowsOf(s.messages("c1")), QStringList{settledAtEnd ? "m1:confirmed:hello?" : "local:failed:hello?"});
    // Sent, then each of: confirmed; failed; failed and confirmed.
    QCOMPARE(steps.size(), 1 + int(failedAtDeadline) + int(settledAtEnd));
}

namespace {
// The service's history of c1 for this device: the echo of `frame` as the service stored it, newest first.
Json historyOf(const std::vector<Json>& frames, const QStringList& ids) {
    Json items = Json::array();
    for (qsizetype i = ids.size() - 1; i >= 0; --i)
        items.push_back(MessageScene::echoOf(frames[std::size_t(i)], ids[i]));
    return items;
}
}  // namespace

// The connection drops right after a frame went out: its echo is lost, the service has the message. A history load
// (the one after "READY", or the one a Retry starts) finds it by what this device encrypted for itself: one row, now
// confirmed, and nothing sent twice.
void TestAppStateMessages::lostEchoIsFoundInTheHistory_data() {
    QTest::addColumn<int>("waitSeconds");  // after the send, before anything else
    QTest::addColumn<bool>("retry");       // a Retry, not a plain load
    QTest::addColumn<bool>("serviceHasIt");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("frames");  // MESSAGE_CREATE frames in all
    QTest::newRow("load before the deadline") << 5 << false << true << QStringList{"m1:confirmed:hello"} << 1;
    QTest::newRow("load after the deadline") << 15 << false << true << QStringList{"m1:confirmed:hello"} << 1;
    QTest::newRow("retry, the service has it") << 15 << true << true << QStringList{"m1:confirmed:hello"} << 1;
    // Sent again; the first frame, held on a stalled path, arrives after all: both are the service's.
    QTest::newRow("retry, the service lacks it, then its echo comes late")
        << 15 << true << false << QStringList{"local:sent:hello", "m1:confirmed:hello"} << 2;
}
void TestAppStateMessages::lostEchoIsFoundInTheHistory() {
    QFETCH(int, waitSeconds);
    QFETCH(bool, retry);
    QFETCH(bool, serviceHasIt);
    QFETCH(QStringList, rows);
    QFETCH(int, frames);
    MessageScene s;
    s.peer("u2", "d21");
    awaitTask(s.state->sendDirectMessage("c1", "hello", {"u2"}, std::nullopt));
    const Json first = s.sentMessages(1).at(0);
    s.clock.advance(std::chrono::seconds(waitSeconds));
    QCOMPARE(s.state->isMessageFailed(s.messages("c1").at(0).id), waitSeconds >= 15);
    s.service.reply("GET", "/channels/c1/messages",
                    Reply::json(200, serviceHasIt ? historyOf({first}, {"m1"}) : Json::array()));
    s.service.reply("GET", "/channels/c1/reactions", Reply::json(200, Json::array()));
    if (retry) {
        awaitTask(s.state->retryMessage("c1", s.messages("c1").at(0).id));
        QCOMPARE(s.service.requestsTo("GET", "/channels/c1/messages").size(), std::size_t(1));
    } else {
        awaitTask(s.state->loadHistory("c1"));
    }
    if (!serviceHasIt) s.push("MESSAGE_CREATE", MessageScene::echoOf(first, "m1"));
    QTRY_COMPARE(rowsOf(s.messages("c1")), rows);
    // The echo that comes after the load adopts nothing a second time, and no deadline undoes the confirmation.
    s.push("MESSAGE_CREATE", MessageScene::echoOf(first, "m1"));
    s.push("TYPING", Json{{"channelId", "c1"}, {"userId", "u2"}});
    QTRY_VERIFY(s.state->typingByChannel["c1"].contains("u2"));
    s.clock.advance(20s);
    QCOMPARE(rowsOf(s.messages("c1")).last(), rows.last());
    QCOMPARE(int(s.service.framesOfType("MESSAGE_CREATE").size()), frames);
    // The next load still shows it with its text.
    if (serviceHasIt) {
        awaitTask(s.state->loadHistory("c1"));
        QCOMPARE(rowsOf(s.messages("c1")), rows);
    }
}

// An echo whose ciphertext no copy in the list carries takes no copy's place: a copy that left the list after it
// went out (discarded, or sent again) comes back as the service's message with its own text; an echo of nothing
// sent from here adopts nothing.
void TestAppStateMessages::echoAdoptsOnlyItsOwnCopy_data() {
    QTest::addColumn<QString>("first");     // what becomes of the first copy once it failed: "discard", "retry", "keep"
    QTest::addColumn<bool>("strangeEcho");  // the late echo carries nothing this device sent
    QTest::addColumn<QStringList>("afterLateEcho");
    QTest::newRow("first discarded") << "discard" << false
                                     << QStringList{"local:sent:second", "m-first:confirmed:first"};
    QTest::newRow("first sent again") << "retry" << false
                                      << QStringList{"local:sent:second", "local:sent:first",
                                                     "m-first:confirmed:first"};
    QTest::newRow("an echo of nothing sent here")
        << "keep" << true << QStringList{"local:failed:first", "local:sent:second"};
}
void TestAppStateMessages::echoAdoptsOnlyItsOwnCopy() {
    QFETCH(QString, first);
    QFETCH(bool, strangeEcho);
    QFETCH(QStringList, afterLateEcho);
    MessageScene s;
    s.peer("u2", "d21");
    s.service.reply("GET", "/channels/c1/messages", Reply::json(200, Json::array()));
    s.service.reply("GET", "/channels/c1/reactions", Reply::json(200, Json::array()));
    awaitTask(s.state->sendDirectMessage("c1", "first", {"u2"}, std::nullopt));
    s.clock.advance(15s);
    const QString firstId = s.messages("c1").at(0).id;
    QVERIFY(s.state->isMessageFailed(firstId));
    if (first == "discard") s.state->discardMessage("c1", firstId);
    awaitTask(s.state->sendDirectMessage("c1", "second", {"u2"}, std::nullopt));
    if (first == "retry") awaitTask(s.state->retryMessage("c1", firstId));
    const auto frames = s.sentMessages(first == "retry" ? 3 : 2);

    Json late = MessageScene::echoOf(frames[0], "m-first");
    if (strangeEcho) late["ciphertext"] = "c29tZXRoaW5nIGVsc2U=";
    s.push("MESSAGE_CREATE", late);
    s.push("TYPING", Json{{"channelId", "c1"}, {"userId", "u2"}});
    QTRY_VERIFY(s.state->typingByChannel["c1"].contains("u2"));
    QCOMPARE(rowsOf(s.messages("c1")), afterLateEcho);

    // The second copy's own echo still finds it.
    s.push("MESSAGE_CREATE", MessageScene::echoOf(frames[1], "m-second"));
    QTRY_VERIFY(rowsOf(s.messages("c1")).contains("m-second:confirmed:second"));
    QCOMPARE(s.messages("c1").size(), std::size_t(afterLateEcho.size()));
}

// A deletion or an edit that comes while a history load waits for its reply or decrypts is newer than the reply:
// the merge keeps it, also for a message that only the load brings.
void TestAppStateMessages::deletesAndEditsDuringALoadWin_data() {
    QTest::addColumn<bool>("edit");         // else a deletion
    QTest::addColumn<bool>("shownBefore");  // the message is in the list before the load
    QTest::newRow("delete, only the load brings it") << false << false;
    QTest::newRow("delete, already shown") << false << true;
    QTest::newRow("edit, only the load brings it") << true << false;
    QTest::newRow("edit, already shown") << true << true;
}
void TestAppStateMessages::deletesAndEditsDuringALoadWin() {
    QFETCH(bool, edit);
    QFETCH(bool, shownBefore);
    MessageScene s;
    PeerDevice& bob = s.peer("u2", "d21");
    const Json original = bob.messageFor("u1", "d1", "m1", "c1", "old");
    const Json other = bob.messageFor("u1", "d1", "m2", "c1", "stays");
    if (shownBefore) {
        s.push("MESSAGE_CREATE", original);
        QTRY_COMPARE(s.messages("c1").size(), std::size_t(1));
    }
    OutgoingCipher c = awaitTask(bob.e2ee.encryptForDevice("d1", "u1", "new"));
    const Json update{{"channelId", "c1"},
                      {"id", "m1"},
                      {"messageType", json::toStd(c.messageType)},
                      {"ciphertext", json::toStd(c.ciphertext)},
                      {"editedAt", "2026-12-15T12:00:00.000Z"}};
    s.service.reply("GET", "/channels/c1/messages", Reply::json(200, Json::array({other, original})).after(300));
    s.service.reply("GET", "/channels/c1/reactions", Reply::json(200, Json::array()));

    auto load = s.state->loadHistory("c1");
    QTRY_COMPARE(s.service.requestsTo("GET", "/channels/c1/messages").size(), std::size_t(1));
    if (edit) {
        s.push("MESSAGE_UPDATE", update);
    } else {
        s.push("MESSAGE_DELETE", Json{{"channelId", "c1"}, {"id", "m1"}});
    }
    s.push("TYPING", Json{{"channelId", "c1"}, {"userId", "u2"}});
    QTRY_VERIFY(s.state->typingByChannel["c1"].contains("u2"));
    awaitTask(std::move(load));
    QTRY_COMPARE(texts(s.messages("c1")), edit ? (QStringList{"new", "stays"}) : QStringList{"stays"});
    if (edit) QCOMPARE(s.messages("c1").at(0).editedAt, *parseIsoDateTime("2026-12-15T12:00:00.000Z"));
}

// Opening a channel reads it up to its newest message, in the service's time, whichever way this device's clock is
// off; a message that comes later still makes it unread.
void TestAppStateMessages::readUpToTheNewestMessage_data() {
    QTest::addColumn<int>("skewSeconds");  // this device's clock minus the service's
    QTest::newRow("in step") << 0;
    QTest::newRow("a few seconds behind") << -5;
    QTest::newRow("minutes ahead") << 300;
}
void TestAppStateMessages::readUpToTheNewestMessage() {
    QFETCH(int, skewSeconds);
    MessageScene s;
    PeerDevice& bob = s.peer("u2", "d21");
    // The service stamps bob's message 10:00:00; the next one a minute later.
    const QDateTime stamped = *parseIsoDateTime("2026-12-15T10:00:00.000Z");
    s.clock.setNowMicros(stamped.addSecs(skewSeconds).toMSecsSinceEpoch() * 1000);
    s.service.reply("GET", "/channels/c1/messages",
                    Reply::json(200, Json::array({bob.messageFor("u1", "d1", "m1", "c1", "first")})));
    s.service.reply("GET", "/channels/c1/reactions", Reply::json(200, Json::array()));
    awaitTask(s.state->loadHistory("c1"));
    QVERIFY(!s.state->isChannelUnread("c1"));
    QCOMPARE(s.state->unreadByChannel["c1"], 0);

    Json next = bob.messageFor("u1", "d1", "m2", "c1", "later");
    next["createdAt"] = json::toStd(stamped.addSecs(60).toString(Qt::ISODateWithMs));
    s.push("MESSAGE_CREATE", next);
    QTRY_COMPARE(s.messages("c1").size(), std::size_t(2));
    QVERIFY(s.state->isChannelUnread("c1"));
}

void TestAppStateMessages::readMarkNewsOnlyWhenTheMarkChanges_data() {
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("unreadNews");  // of the five arrivals
    QTest::addColumn<int>("count");       // the channel's unread count after them
    // Read as they arrive: the mark stays as it was, so the shell and the sidebars hear nothing of it.
    QTest::newRow("channel shown") << true << 0 << 0;
    // Each raises the count the rail shows.
    QTest::newRow("channel not shown") << false << 5 << 5;
}

void TestAppStateMessages::readMarkNewsOnlyWhenTheMarkChanges() {
    QFETCH(bool, shown);
    QFETCH(int, unreadNews);
    QFETCH(int, count);
    MessageScene s;
    PeerDevice& bob = s.peer("u2", "d21");
    if (shown) s.state->channelShown("c1");
    int news = 0, messageNews = 0;
    QObject::connect(s.state.get(), &ChangeNotifier::updated, [&](const ChangeSet& c) {
        news += c.touches(Change::Unread, "c1");
        messageNews += c.touches(Change::Messages, "c1");
    });
    for (int i = 0; i < 5; ++i) {
        const int before = messageNews;
        s.push("MESSAGE_CREATE", bob.messageFor("u1", "d1", QStringLiteral("m%1").arg(i), "c1", "hi"));
        QTRY_COMPARE(messageNews, before + 1);
    }
    QCOMPARE(s.messages("c1").size(), std::size_t(5));
    QCOMPARE(news, unreadNews);
    QCOMPARE(s.state->unreadByChannel["c1"], count);
    QCOMPARE(s.state->isChannelUnread("c1"), !shown);
}

QTEST_MAIN(TestAppStateMessages)
#include "test_app_state_messages.moc"
