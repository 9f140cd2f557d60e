/*
 * Exercises E2eeService end to end between Device objects of the test kit, which share one
 * KeyDirectory that answers bundle fetches on a later turn. Each test registers devices with the
 * directory, sends and receives through the kit's run helpers, and then inspects the JSON blobs of
 * the secure store. Device::blob yields one turn first, so writes the service has queued have
 * landed by then. Device::reload stands for a restart, so a check made after it relies only on
 * what reached the store. Hooks on MemorySecureStore (suspendEachCall, onCall) and on the
 * directory (tamper, withOneTimePreKey) line up overlapping operations, failures and wipes.
 */
#include "core/api_types.h"
#include "core/codec.h"
#include "crypto/e2ee_service.h"

extern "C" {
#include <curve.h>
}

#include "support/qt_test.h"

#include "e2ee_test_kit.h"

using namespace e2ee_kit;

namespace {
// Blob keys in the secure store; each blob is a JSON object whose entries carry a prefix and the
// address, e.g. "session:ub::db:1" for user ub, device db, device number 1.
const QString kSessions = QStringLiteral("signal_kv_session_store");
const QString kIdentities = QStringLiteral("signal_kv_identity_store");
const QString kPreKeys = QStringLiteral("signal_kv_prekey_store");
const QString kSignedPreKeys = QStringLiteral("signal_kv_signed_prekey_store");

// Decodes a base64 JSON string as the service writes it; the decoded result is unwrapped with
// value(), so the helper expects well-formed input.
QByteArray unbase64(const Json& text) {
    return codec::fromBase64(QByteArray::fromStdString(text.get<std::string>())).value();
}
std::string base64(const QByteArray& bytes) {
    return codec::toBase64(bytes).toStdString();
}

// Keys in the object's own iteration order; the payload checks compare this with a fixed field
// order, so order matters and not just membership.
std::vector<std::string> keysOf(const Json& obj) {
    std::vector<std::string> out;
    for (const auto& [k, v] : obj.items()) out.push_back(k);
    return out;
}

// One-time pre-key ids of a registration payload, in the order the payload lists them.
std::vector<uint32_t> idsOf(const Json& payload) {
    std::vector<uint32_t> out;
    for (const auto& k : payload.at("oneTimePreKeys")) out.push_back(k.at("keyId").get<uint32_t>());
    return out;
}

// Opens a session both ways, so that each side's next message is a plain one.
void converse(Device& a, Device& b) {
    // Alice's first message is a pre-key message; once Bob has answered, both sides hold a session
    // the peer has confirmed.
    QCOMPARE(b.receive(a, a.send(b, "hi")), QByteArray("hi"));
    QCOMPARE(a.receive(b, b.send(a, "hello")), QByteArray("hello"));
}

// Awaits each encryption before starting the next, so one coroutine walks every recipient in turn;
// the session-write count further down relies on these all falling into one write.
QCoro::Task<std::vector<OutgoingCipher>> fanOut(E2eeService& e2ee, std::vector<Device*> to, QByteArray text) {
    std::vector<OutgoingCipher> out;
    for (Device* d : to) out.push_back(co_await e2ee.encryptForDevice(d->device, d->user, text));
    co_return out;
}
}  // namespace

class TestE2eeService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Toggles whether the directory puts a one-time pre-key into the bundle or sends null in its
    // place.
    void firstContact_data() {
        QTest::addColumn<bool>("withOneTimePreKey");
        QTest::newRow("with a one-time pre-key") << true;
        QTest::newRow("without a one-time pre-key") << false;
    }
    void firstContact() {
        QFETCH(bool, withOneTimePreKey);
        KeyDirectory dir;
        dir.withOneTimePreKey = withOneTimePreKey;
        Device alice(dir, "ua", "da"), bob(dir, "ub", "db");
        const Json alicePayload = alice.registerWithDirectory();
        const Json bobPayload = bob.registerWithDirectory();

        // Two sends that overlap before any session exists share one bundle, so both belong to one session.
        auto first = alice.e2ee->encryptForDevice("db", "ub", "hello");
        // Started before the first has been awaited, so neither finds a session yet; the single
        // fetch checked below shows they wait on the same bundle.
        auto second = alice.e2ee->encryptForDevice("db", "ub", "again");
        const OutgoingCipher c1 = run(std::move(first));
        const OutgoingCipher c2 = run(std::move(second));
        QCOMPARE(dir.fetches, 1);
        QCOMPARE(c1.deviceId, QStringLiteral("db"));
        QCOMPARE(c1.messageType, QStringLiteral("prekey"));
        QCOMPARE(c2.messageType, QStringLiteral("prekey"));
        // Alice stores Bob's identity key under his address, taken from the bundle exactly as it
        // was registered.
        QCOMPARE(alice.blob(kIdentities).at("identity:ub::db:1"), bobPayload.at("identityKeyPublic"));
        QVERIFY(alice.blob(kSessions).contains("session:ub::db:1"));

        // Bob starts from his stored state, so the pre-key his reply needs must have been
        // persisted at registration.
        bob.reload();
        QCOMPARE(bob.receive(alice, c1), QByteArray("hello"));
        QCOMPARE(bob.receive(alice, c2), QByteArray("again"));
        QCOMPARE(bob.blob(kIdentities).at("identity:ua::da:1"), alicePayload.at("identityKeyPublic"));
        QVERIFY(bob.blob(kSessions).contains("session:ua::da:1"));
        // A used one-time pre-key is gone; without one, all stay.
        QCOMPARE(bob.blob(kPreKeys).size(), size_t(withOneTimePreKey ? 99 : 100));
        // The directory hands out Bob's one-time keys from the front, so "prekey:1" is the one
        // used, and it is removed only when it was handed out.
        QCOMPARE(bob.blob(kPreKeys).contains("prekey:1"), !withOneTimePreKey);
    }

    // path names a bundle field, with "/" to reach inside oneTimePreKey; value is JSON text,
    // except "" (remove the field), "forge" (flip one bit of the signature) and "network" (the
    // fetch throws).
    void badBundleFailsAndStoresNoSession_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");  // JSON text; "" removes the key
        const auto b64 = [](const QByteArray& bytes) {
            return QStringLiteral("\"%1\"").arg(QString::fromLatin1(codec::toBase64(bytes)));
        };
        QTest::newRow("no identity key") << "identityKeyPublic"
                                         << "";
        QTest::newRow("registration id as text") << "registrationId"
                                                 << "\"7\"";
        QTest::newRow("negative signed pre-key id") << "signedPreKeyId"
                                                    << "-1";
        QTest::newRow("no signature") << "signedPreKeySignature"
                                      << "";
        QTest::newRow("empty signature") << "signedPreKeySignature"
                                         << "\"\"";
        // One byte short of the 64-byte signature the registration test expects.
        QTest::newRow("short signature") << "signedPreKeySignature" << b64(QByteArray(63, '\x11'));
        // 32 bytes without the leading 5 that every 33-byte key in the registration payload
        // carries.
        QTest::newRow("identity key without its type byte") << "identityKeyPublic" << b64(QByteArray(32, '\x22'));
        // Right length, but the leading byte is 6 instead of 5.
        QTest::newRow("signed pre-key of another type")
            << "signedPreKeyPublic" << b64(QByteArray(1, '\x06') + QByteArray(32, '\x22'));
        QTest::newRow("signed pre-key not base64") << "signedPreKeyPublic"
                                                   << "\"@@@@\"";
        QTest::newRow("one-time pre-key as text") << "oneTimePreKey"
                                                  << "\"x\"";
        QTest::newRow("one-time pre-key without id") << "oneTimePreKey/keyId"
                                                     << "";
        // A 5-byte key: the leading byte is right, but the key is far shorter than 33 bytes.
        QTest::newRow("one-time pre-key of 5 bytes") << "oneTimePreKey/publicKey"
                                                     << b64("\x05"
                                                            "abcd");
        QTest::newRow("forged signature") << "signedPreKeySignature"
                                          << "forge";
        // No field is touched; the tamper hook throws instead, as a fetch with no reply would.
        QTest::newRow("no reply") << ""
                                  << "network";
    }
    void badBundleFailsAndStoresNoSession() {
        QFETCH(QString, path);
        QFETCH(QString, value);
        KeyDirectory dir;
        Device alice(dir, "ua", "da"), bob(dir, "ub", "db");
        bob.registerWithDirectory();
        // tamper runs inside KeyDirectory::bundle after the one-time key has been popped, so even
        // a throwing fetch uses one up in the directory; Bob still holds all of them.
        dir.tamper = [&](Json& b) {
            if (value == QLatin1String("network")) throw NetworkError("no reply");
            const QStringList parts = path.split(u'/');
            // A two-part path edits the nested one-time pre-key object; at() throws if it is
            // absent, which would fail the test instead of the bundle.
            Json& parent = parts.size() == 2 ? b.at(parts[0].toStdString()) : b;
            const std::string key = parts.last().toStdString();
            if (value == QLatin1String("forge")) {
                QByteArray sig = unbase64(parent.at(key));
                // Flipping the low bit of byte 5 keeps the length and valid base64 but breaks
                // verification against the identity key.
                sig[5] = char(sig[5] ^ 1);
                parent[key] = base64(sig);
            } else if (value.isEmpty()) {
                parent.erase(key);
            } else {
                parent[key] = json::parse(value.toUtf8());
            }
        };
        // Every row must fail the send; for "network" both the first fetch and its one retry
        // throw.
        QVERIFY(!failureOf(alice.e2ee->encryptForDevice("db", "ub", "x")).isEmpty());
        // Neither a session nor the peer identity from the bad bundle may be stored.
        QVERIFY(!alice.blob(kSessions).contains("session:ub::db:1"));
        QVERIFY(!alice.blob(kIdentities).contains("identity:ub::db:1"));
        // Nothing was left half built: a sound bundle later opens the session.
        dir.tamper = nullptr;
        const OutgoingCipher c = alice.send(bob, "x");
        QCOMPARE(bob.receive(alice, c), QByteArray("x"));
    }

    // A bundle fetch that fails is made once more before the device is given up; a second failure is final.
    void failedBundleFetchIsTriedOnceMore_data() {
        // failures is how many leading fetches throw; sent is whether the message still goes out.
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("httpStatus");  // the failure is an error reply rather than no reply
        QTest::addColumn<bool>("sent");
        QTest::newRow("no reply once") << 1 << false << true;
        QTest::newRow("server error once") << 1 << true << true;
        QTest::newRow("no reply twice") << 2 << false << false;
        QTest::newRow("server error twice") << 2 << true << false;
    }
    // A single failure is covered by the retry, while two use up both attempts; in every row the
    // fetch count is 2.
    void failedBundleFetchIsTriedOnceMore() {
        QFETCH(int, failures);
        QFETCH(bool, httpStatus);
        QFETCH(bool, sent);
        KeyDirectory dir;
        Device alice(dir, "ua", "da"), bob(dir, "ub", "db");
        bob.registerWithDirectory();
        int failed = 0;
        // Throws on the first `failures` fetches only, then lets bundles through untouched.
        dir.tamper = [&](Json&) {
            if (failed >= failures) return;
            ++failed;
            if (httpStatus) throw ApiError(503, Json::object(), QStringLiteral("HTTP 503"));
            throw NetworkError("no reply");
        };
        const QString failure = failureOf(alice.e2ee->encryptForDevice("db", "ub", "hello"));
        // Two fetches in every row: either failure and a successful retry, or two failures and no
        // third attempt.
        QCOMPARE(dir.fetches, 2);
        QCOMPARE(failure.isEmpty(), sent);
        if (sent) {
            dir.tamper = nullptr;
            // With the session from the retried fetch in place, this send needs no fetch.
            QCOMPARE(bob.receive(alice, alice.send(bob, "again")), QByteArray("again"));
        }
    }

    // Reloads between steps show that the pending pre-key state and the switch to whisper both
    // come from the store, not from memory.
    void preKeyMessagesUntilThePeerAnswersThenWhisper() {
        KeyDirectory dir;
        Device alice(dir, "ua", "da"), bob(dir, "ub", "db");
        alice.registerWithDirectory();
        bob.registerWithDirectory();
        const OutgoingCipher m1 = alice.send(bob, "m1");
        // After a restart Alice still has no answer from Bob, so m2 must again be a pre-key
        // message built from the stored session, without a new fetch.
        alice.reload();
        const OutgoingCipher m2 = alice.send(bob, "m2");
        QCOMPARE(m1.messageType, QStringLiteral("prekey"));
        QCOMPARE(m2.messageType, QStringLiteral("prekey"));
        QCOMPARE(dir.fetches, 1);

        QCOMPARE(bob.receive(alice, m1), QByteArray("m1"));
        // Bob must decrypt m2 after a restart too, so the session he built from m1 has to be
        // stored.
        bob.reload();
        QCOMPARE(bob.receive(alice, m2), QByteArray("m2"));
        bob.reload();
        const OutgoingCipher r1 = bob.send(alice, "r1");
        // Bob has taken Alice's pre-key messages, so his first message is already a plain one.
        QCOMPARE(r1.messageType, QStringLiteral("whisper"));
        alice.reload();
        QCOMPARE(alice.receive(bob, r1), QByteArray("r1"));
        alice.reload();
        // Once Alice has received Bob's reply, her messages drop the pre-key part.
        const OutgoingCipher m3 = alice.send(bob, "m3");
        QCOMPARE(m3.messageType, QStringLiteral("whisper"));
        QCOMPARE(bob.receive(alice, m3), QByteArray("m3"));
        QCOMPARE(dir.fetches, 1);
    }

    // answeredFirst runs converse first, so the repeated message is a whisper instead of a pre-key
    // message.
    void sameMessageTwiceFails_data() {
        QTest::addColumn<bool>("answeredFirst");
        QTest::newRow("pre-key message") << false;
        QTest::newRow("whisper message") << true;
    }
    void sameMessageTwiceFails() {
        QFETCH(bool, answeredFirst);
        KeyDirectory dir;
        Device alice(dir, "ua", "da"), bob(dir, "ub", "db");
        alice.registerWithDirectory();
        bob.registerWithDirectory();
        if (answeredFirst) converse(alice, bob);
        const OutgoingCipher m = alice.send(bob, "once");
        QCOMPARE(m.messageType, answeredFirst ? QStringLiteral("whisper") : QStringLiteral("prekey"));
        QCOMPARE(bob.receive(alice, m), QByteArray("once"));
        // The repeat is checked after a restart, so the refusal must come from stored state.
        bob.reload();
        QVERIFY(!bob.receiveFailure(alice, m).isEmpty());
        // The refused repeat leaves the session working for the next message.
        QCOMPARE(bob.receive(alice, alice.send(bob, "next")), QByteArray("next"));
    }

    // A new identity under an address that already has one is refused, both on receive and when
    // building a session from a bundle.
    void changedIdentityAtAKnownAddressIsRefused() {
        KeyDirectory dir;
        Device alice(dir, "ua", "da"), bob(dir, "ub", "db");
        alice.registerWithDirectory();
        const QByteArray oldKey = unbase64(bob.registerWithDirectory().at("identityKeyPublic"));
        converse(alice, bob);

        // Bob's device starts over with a new identity under the same address.
        Device bob2(dir, "ub", "db");
        // Registering again under "ub/db" replaces Bob's directory entry and its one-time keys
        // with those of the new identity.
        const QByteArray newKey = unbase64(bob2.registerWithDirectory().at("identityKeyPublic"));
        // bob2 has no session with Alice, so this is a pre-key message carrying the new identity,
        // which Alice's stored identity for "ub::db" does not match.
        const QString refused = alice.receiveFailure(bob2, bob2.send(alice, "it is me"));
        QVERIFY2(refused.contains(QStringLiteral("untrusted identity")), qPrintable(refused));

        // Without the session, the new bundle is refused as well, and no session is stored.
        alice.editBlob(kSessions, [](Json& j) { j.erase("session:ub::db:1"); });
        QVERIFY(
            failureOf(alice.e2ee->encryptForDevice("db", "ub", "x")).contains(QStringLiteral("untrusted identity")));
        QVERIFY(!alice.blob(kSessions).contains("session:ub::db:1"));
        // The refusal keeps the first identity on record.
        QCOMPARE(unbase64(alice.blob(kIdentities).at("identity:ub::db:1")), oldKey);

        // The identity store checked directly: at a known address only the stored key (or no key)
        // counts as trusted, while an unseen address trusts any key.
        auto& ids = *alice.e2ee->identityStore;
        const SignalAddress known = E2eeService::_addressFor("ub", "db");
        const SignalAddress unseen = E2eeService::_addressFor("uz", "dz");
        QVERIFY(!ids.isTrustedIdentity(known.get(), newKey));
        QVERIFY(ids.isTrustedIdentity(known.get(), oldKey));
        QVERIFY(ids.isTrustedIdentity(known.get(), std::nullopt));
        QVERIFY(ids.isTrustedIdentity(unseen.get(), newKey));
        // As these four cases show, saveIdentity returns true only when it replaced a different
        // stored key for the address.
        QVERIFY(!ids.saveIdentity(known.get(), oldKey));
        QVERIFY(!ids.saveIdentity(known.get(), std::nullopt));
        QVERIFY(!ids.saveIdentity(unseen.get(), newKey));
        QVERIFY(ids.saveIdentity(known.get(), newKey));
        // The save is queued and written on a later turn, so QTRY waits for the blob to show the
        // new key.
        QTRY_COMPARE(unbase64(alice.blob(kIdentities).at("identity:ub::db:1")), newKey);
    }

    // The address joins user id and device id with "::". Ids from the service that could move the join would give
    // two devices one address, and so one session ("u2" with "x::a1" against "u2::x" with "a1"): such a device is
    // refused, before its bundle is fetched and when it sends. Other ids keep the join as stored sessions know it.
    void idsThatWouldShareAnAddressAreRefused_data() {
        // refused marks ids whose join with "::" could also be split another way.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("refused");
        QTest::newRow("\"::\" in the device id") << "u2"
                                                 << "x::a1" << true;
        QTest::newRow("\"::\" in the user id") << "u2::x"
                                               << "a1" << true;
        // "u2:" + "::" + "a1" gives "u2:::a1", which also splits as "u2" and ":a1".
        QTest::newRow("a user id ending in \":\"") << "u2:"
                                                   << "a1" << true;
        QTest::newRow("a device id starting with \":\"") << "u2"
                                                         << ":a1" << true;
        // "u:2::a:1" contains "::" only once, so it splits one way only.
        QTest::newRow("single colons inside both") << "u:2"
                                                   << "a:1" << false;
    }
    void idsThatWouldShareAnAddressAreRefused() {
        QFETCH(QString, user);
        QFETCH(QString, device);
        QFETCH(bool, refused);
        KeyDirectory dir;
        Device alice(dir, "ua", "da"), peer(dir, user, device);
        alice.registerWithDirectory();
        peer.registerWithDirectory();
        // Alice sending to the peer is checked before any bundle fetch.
        const QString sending = failureOf(alice.e2ee->encryptForDevice(device, user, "hello"));
        // The peer sends to Alice, whose ids are plain, so this send fetches Alice's bundle and
        // succeeds; only Alice's receive is tested for refusal.
        const OutgoingCipher fromPeer = peer.send(alice, "hi");
        const QString receiving = alice.receiveFailure(peer, fromPeer);
        if (!refused) {
            QCOMPARE(sending, QString());
            QCOMPARE(receiving, QString());
            // The address of an accepted peer is stored just as joined, single colons included.
            QVERIFY(alice.blob(kSessions).contains(json::toStd("session:" + user + "::" + device + ":1")));
            return;
        }
        QVERIFY2(sending.contains(u"cannot be told apart"), qPrintable(sending));
        QVERIFY2(receiving.contains(u"cannot be told apart"), qPrintable(receiving));
        QCOMPARE(dir.fetches, 1);  // the peer's fetch of alice's bundle, none of the peer's
        QCOMPARE(alice.blob(kSessions).size(), size_t(0));
    }

    // expected holds the ids that end up at positions 0, 14, 15 and 99 of the 100 new one-time
    // pre-keys.
    void preKeyIdsFollowTheLargestStoredId_data() {
        QTest::addColumn<QList<uint>>("stored");
        QTest::addColumn<QList<uint>>("expected");  // ids at positions 0, 14, 15 and 99
        QList<uint> first100;
        for (uint i = 1; i <= 100; ++i) first100.push_back(i);
        QTest::newRow("empty store") << QList<uint>{} << QList<uint>{1, 15, 16, 100};
        QTest::newRow("after a first payload") << first100 << QList<uint>{101, 115, 116, 200};
        // The largest stored id is 40, so the new ids run from 41: position 14 is 55, 15 is 56 and
        // 99 is 140.
        QTest::newRow("gaps: the largest counts") << QList<uint>{5, 40, 7} << QList<uint>{41, 55, 56, 140};
        // Per this row 16777214 is the largest id, so numbering starts over at 1.
        QTest::newRow("the largest id") << QList<uint>{16777214} << QList<uint>{1, 15, 16, 100};
        // Positions 0 to 14 take 16777200 to 16777214, then position 15 wraps to 1, which puts
        // position 99 at 85.
        QTest::newRow("15 below the largest") << QList<uint>{16777199} << QList<uint>{16777200, 16777214, 1, 85};
    }
    void preKeyIdsFollowTheLargestStoredId() {
        QFETCH(QList<uint>, stored);
        QFETCH(QList<uint>, expected);
        KeyDirectory dir;
        Device d(dir, "ua", "da");
        if (!stored.isEmpty()) {
            // Any sound record will do as the value: only the ids matter here.
            const Json seed = d.registerWithDirectory().at("oneTimePreKeys");
            // A real stored record, copied under every seeded id below.
            const Json record = d.blob(kPreKeys).at("prekey:1");
            // editBlob writes the blob behind the service's back and reloads it, so the next
            // registration sees only the seeded ids.
            d.editBlob(kPreKeys, [&](Json& j) {
                j = Json::object();
                for (uint id : stored) j["prekey:" + std::to_string(id)] = record;
            });
        }
        const auto ids = idsOf(d.registerWithDirectory());
        QCOMPARE(ids.size(), size_t(100));
        QCOMPARE((QList<uint>{ids[0], ids[14], ids[15], ids[99]}), expected);
        const Json blob = d.blob(kPreKeys);
        // Stored keys are kept next to the new ones; the count adds up only because no new id
        // clashes with a seeded one in these rows.
        QCOMPARE(blob.size(), size_t(stored.size()) + 100);
        for (uint id : stored) QVERIFY(blob.contains("prekey:" + std::to_string(id)));
        for (uint id : ids) QVERIFY(blob.contains("prekey:" + std::to_string(id)));
    }

    void missingKeyIsNamedWithItsId_data() {
        QTest::addColumn<bool>("signedKey");
        QTest::newRow("one-time pre-key") << false;
        QTest::newRow("signed pre-key") << true;
    }
    // Bob loses the key that Alice's pre-key message names; the error text must name the kind of
    // key and its id.
    void missingKeyIsNamedWithItsId() {
        QFETCH(bool, signedKey);
        KeyDirectory dir;
        Device alice(dir, "ua", "da"), bob(dir, "ub", "db");
        alice.registerWithDirectory();
        bob.registerWithDirectory();
        const OutgoingCipher m = alice.send(bob, "lost");
        // The directory handed out bob's first one-time pre-key, id 1.
        if (signedKey) {
            // The signed pre-key always has id 1 here, as the registration test checks.
            bob.editBlob(kSignedPreKeys, [](Json& j) { j.erase("signed_prekey:1"); });
        } else {
            bob.editBlob(kPreKeys, [](Json& j) { j.erase("prekey:1"); });
        }
        QCOMPARE(bob.receiveFailure(alice, m),
                 signedKey ? QStringLiteral("no such signed prekey 1") : QStringLiteral("no such prekey 1"));
        // A receive that fails on a missing key stores no session.
        QVERIFY(!bob.blob(kSessions).contains("session:ua::da:1"));
        bob.editBlob(kPreKeys, [](Json& j) { j.erase("prekey:7"); });
        // loadPreKey is synchronous and reads the map already loaded, so the blob is loaded first.
        run(bob.e2ee->preKeyStore->kv()._load());
        try {
            bob.e2ee->preKeyStore->loadPreKey(7);
            QFAIL("loaded a key that is not there");
        } catch (const SignalError& e) {
            QCOMPARE(e.message(), QStringLiteral("no such prekey 7"));
            // Besides the text, the error carries libsignal's invalid-key-id code.
            QCOMPARE(e.code(), SG_ERR_INVALID_KEY_ID);
        }
    }

    void registrationPayloadShapeAndKeyOrder() {
        KeyDirectory dir;
        Device d(dir, "ua", "da");
        // Counting starts before the store is cleared, so the identity created by the reload below
        // is counted.
        auto& writes = d.countWrites();
        // An empty store makes the reload create a fresh identity, as on a first start.
        d.store->entries().clear();
        d.reload();
        const Json p = d.registerWithDirectory();
        QCOMPARE(keysOf(p),
                 (std::vector<std::string>{"name", "platform", "registrationId", "identityKeyPublic", "signedPreKeyId",
                                           "signedPreKeyPublic", "signedPreKeySignature", "oneTimePreKeys"}));
        QCOMPARE(p.at("name"), "Windows Desktop");
        QCOMPARE(p.at("platform"), "windows");
        const auto registrationId = p.at("registrationId").get<int64_t>();
        // The generated registration id lies in 1..16380.
        QVERIFY(registrationId >= 1 && registrationId <= 16380);
        QCOMPARE(p.at("signedPreKeyId"), 1);
        const QByteArray identity = unbase64(p.at("identityKeyPublic"));
        const QByteArray signedPreKey = unbase64(p.at("signedPreKeyPublic"));
        const QByteArray signature = unbase64(p.at("signedPreKeySignature"));
        // Public keys are 33 bytes with a leading 5; the signature is 64 bytes.
        QCOMPARE(identity.size(), 33);
        QCOMPARE(identity[0], '\x05');
        QCOMPARE(signedPreKey.size(), 33);
        QCOMPARE(signedPreKey[0], '\x05');
        QCOMPARE(signature.size(), 64);
        // The signature covers the whole serialised signed pre-key and verifies with the identity key.
        auto ctx = SignalContext::shared();
        SigRef<ec_public_key> identityKey;
        // 0 means the identity key decoded; verify returning 1 means the signature holds over all
        // 33 bytes of the signed pre-key.
        QCOMPARE(curve_decode_point(identityKey.out(), reinterpret_cast<const uint8_t*>(identity.constData()), 33,
                                    ctx->get()),
                 0);
        QCOMPARE(curve_verify_signature(identityKey.get(), reinterpret_cast<const uint8_t*>(signedPreKey.constData()),
                                        33, reinterpret_cast<const uint8_t*>(signature.constData()), 64),
                 1);
        QCOMPARE(p.at("oneTimePreKeys").size(), size_t(100));
        for (const auto& k : p.at("oneTimePreKeys")) {
            QCOMPARE(keysOf(k), (std::vector<std::string>{"keyId", "publicKey"}));
            const QByteArray pub = unbase64(k.at("publicKey"));
            QCOMPARE(pub.size(), 33);
            QCOMPARE(pub[0], '\x05');
        }

        // The identity blob holds only the key pair and the registration id, in that order.
        const Json stored = d.blob(QStringLiteral("signal_identity"));
        QCOMPARE(keysOf(stored), (std::vector<std::string>{"identityKeyPair", "registrationId"}));
        QCOMPARE(stored.at("registrationId"), registrationId);

        // Later sign-ins keep identity and signed pre-key and add the next 100 one-time pre-keys.
        d.reload();
        const Json again = d.registerWithDirectory();
        for (const char* k :
             {"registrationId", "identityKeyPublic", "signedPreKeyId", "signedPreKeyPublic", "signedPreKeySignature"})
            QCOMPARE(again.at(k), p.at(k));
        // The second registration continues after the largest stored id, 100.
        QCOMPARE(idsOf(again).front(), 101u);
        QCOMPARE(idsOf(again).back(), 200u);
        QCOMPARE(d.blob(kPreKeys).size(), size_t(200));
        // One write across both registrations: the identity is written when created and not again
        // on reuse.
        QCOMPARE(writes[QStringLiteral("signal_identity")], 1);

        // Once the service has used up every stored key, the ids start over.
        d.editBlob(kPreKeys, [](Json& j) { j = Json::object(); });
        // With the pre-key blob emptied, no stored id is left to continue from.
        QCOMPARE(idsOf(d.registerWithDirectory()).front(), 1u);
    }

    // The receive and the send each advance the one session record; both advances must reach the store.
    void sendInterleavedWithReceiveKeepsBothUpdates() {
        KeyDirectory dir;
        Device alice(dir, "ua", "da"), bob(dir, "ub", "db");
        alice.registerWithDirectory();
        bob.registerWithDirectory();
        converse(alice, bob);
        const OutgoingCipher incoming = bob.send(alice, "from bob");

        // After the reload no blob is in memory, so the receive must read the session blob first.
        alice.reload();  // nothing loaded yet
        // Every store call now returns on a later turn, which opens a gap between a read and its
        // use.
        alice.store->suspendEachCall = true;
        // The send starts just as the receive's read of the session blob returns, before the receive has run.
        std::optional<QCoro::Task<OutgoingCipher>> send;
        // The hook fires as the session read is issued, so the send starts while the receive is
        // still waiting on that read.
        alice.store->onCall = [&](const QString& op, const QString& key) {
            if (op == QLatin1String("read") && key == kSessions && !send)
                send.emplace(alice.e2ee->encryptForDevice("db", "ub", "from alice"));
        };
        auto receive = alice.e2ee->decryptFromDevice(incoming.ciphertext, incoming.messageType, "db", "ub");
        QCOMPARE(run(std::move(receive)), QByteArray("from bob"));
        QVERIFY(send);
        const OutgoingCipher outgoing = run(std::move(*send));
        alice.store->onCall = nullptr;
        // Waits for a queued write to land before turning suspension off.
        QTRY_VERIFY(alice.store->writes > 0);
        alice.store->suspendEachCall = false;
        QCOMPARE(bob.receive(alice, outgoing), QByteArray("from alice"));

        // Reloading checks what reached the store rather than what sits in memory.
        alice.reload();
        // The receive was kept: the same message is not taken twice.
        QVERIFY(!alice.receiveFailure(bob, incoming).isEmpty());
        // The send was kept: the next message uses a fresh key, which bob has not seen.
        QCOMPARE(bob.receive(alice, alice.send(bob, "next")), QByteArray("next"));
        QCOMPARE(alice.receive(bob, bob.send(alice, "back")), QByteArray("back"));
    }

    // A sign-out wipes the store in the same turn as a receive (or send) that has already queued its writes, or
    // that still waits for its blobs: nothing of the old session may land in the wiped store, and a fresh start
    // over it is a new device.
    void wipeInTheSameTurnLeavesTheStoreEmpty_data() {
        // loaded false means Bob restarts and his blob reads return on a later turn, so the wipe
        // arrives before the operation has its data.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("first-contact receive, blobs loaded") << QStringLiteral("first receive") << true << true;
        QTest::newRow("receive after a reply, blobs loaded") << QStringLiteral("later receive") << true << true;
        QTest::newRow("send, blobs loaded") << QStringLiteral("send") << true << true;
        QTest::newRow("first-contact receive, blobs still loading")
            << QStringLiteral("first receive") << false << false;
        QTest::newRow("send, blobs still loading") << QStringLiteral("send") << false << false;
    }
    void wipeInTheSameTurnLeavesTheStoreEmpty() {
        QFETCH(QString, operation);
        QFETCH(bool, loaded);
        QFETCH(bool, succeeds);
        KeyDirectory dir;
        Device alice(dir, "ua", "da"), bob(dir, "ub", "db");
        alice.registerWithDirectory();
        bob.registerWithDirectory();
        if (operation != QLatin1String("first receive")) converse(alice, bob);
        const OutgoingCipher incoming = alice.send(bob, "before the wipe");
        // One turn lets queued writes from registration and Alice's send land before the scenario
        // starts.
        run(yieldOnce());
        if (!loaded) {
            bob.reload();
            bob.store->suspendEachCall = true;  // the blob reads return on a later turn
        }
        // Makes sure the wipe below has something to remove.
        QVERIFY(!bob.store->entries().empty());

        std::optional<QCoro::Task<QByteArray>> receive;
        std::optional<QCoro::Task<OutgoingCipher>> send;
        // The task is created but not run yet; it goes only as far as it can without waiting.
        if (operation == QLatin1String("send")) {
            send.emplace(bob.e2ee->encryptForDevice("da", "ua", "after"));
        } else {
            receive.emplace(bob.e2ee->decryptFromDevice(incoming.ciphertext, incoming.messageType, "da", "ua"));
        }
        // The wipe completes while the operation is still pending.
        run(bob.store->removeAll());

        // With blobs already loaded the operation completes in memory; while they are still
        // loading it fails instead.
        const QString failure = receive ? failureOf(std::move(*receive)) : failureOf(std::move(*send));
        QCOMPARE(failure.isEmpty(), succeeds);
        // Several turns give any late write a chance to land, so an empty store here means none
        // was queued.
        for (int i = 0; i < 5; ++i) run(yieldOnce());
        QStringList left;
        for (const auto& [key, value] : bob.store->entries()) left << key;
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u',')));

        // The old objects keep writing nothing; a fresh start is a new identity.
        const QString again =
            failureOf(bob.e2ee->decryptFromDevice(incoming.ciphertext, incoming.messageType, "da", "ua"));
        // The old service refuses a second receive after the wipe.
        QVERIFY(!again.isEmpty());
        for (int i = 0; i < 3; ++i) run(yieldOnce());
        QVERIFY(bob.store->entries().empty());
        // A fresh start over the empty store makes a new identity.
        bob.reload();
        QVERIFY(bob.store->entries().contains(QStringLiteral("signal_identity")));
        // The new identity lacks the pre-keys and session Alice's message was made for, so it
        // cannot be read.
        QVERIFY(!bob.receiveFailure(alice, incoming).isEmpty());
    }

    // A fan-out that includes the sending device: its own copy does not decrypt there, while every
    // other device reads its copy.
    void ownDeviceCopyDoesNotDecryptOnTheSendingDevice() {
        KeyDirectory dir;
        Device me(dir, "ua", "d1"), myOther(dir, "ua", "d2"), bob(dir, "ub", "db");
        me.registerWithDirectory();
        myOther.registerWithDirectory();
        bob.registerWithDirectory();
        const std::vector<Device*> everyone{&me, &myOther, &bob};
        // The first fan-out fetches a bundle for each device, the sender's own included.
        auto cold = run(fanOut(*me.e2ee, everyone, "to all"));
        // The copy addressed to the sending device does not decrypt on that device.
        QCOMPARE(me.receiveFailure(me, cold[0]).isEmpty(), false);
        QCOMPARE(myOther.receive(me, cold[1]), QByteArray("to all"));
        QCOMPARE(bob.receive(me, cold[2]), QByteArray("to all"));

        // With the sessions in place, one message for every device writes the session blob once.
        auto& writes = me.countWrites();
        // The sessions now exist, so no fetch is needed; only the session writes are counted.
        auto warm = run(fanOut(*me.e2ee, everyone, "again"));
        // All three session updates land in a single write of the session blob.
        QTRY_COMPARE(writes[kSessions], 1);
        QVERIFY(!me.receiveFailure(me, warm[0]).isEmpty());
        // After a restart the stored sessions still serve the warm copies and a later send.
        me.reload();
        QCOMPARE(myOther.receive(me, warm[1]), QByteArray("again"));
        QCOMPARE(bob.receive(me, warm[2]), QByteArray("again"));
        QCOMPARE(bob.receive(me, me.send(bob, "after restart")), QByteArray("after restart"));
    }
};

QTEST_GUILESS_MAIN(TestE2eeService)
#include "test_e2ee_service.moc"
