/*
 * Tests AppLock against an in-memory secure store that is installed as the SecureStorage backend
 * before each test. A PIN is kept as two store entries: a random salt and a SHA-256 digest of the
 * PIN's UTF-8 followed by that salt. setPin writes the salt first, and disable removes the digest
 * first, so a setPin or disable cut short leaves a state that matches no PIN rather than a mixed
 * one. The store's onCall hook logs every operation and can make one chosen operation throw. The
 * scenario table uses that hook to cut setPin and disable in half.
 */
#include "core/app_lock.h"
#include "core/app_notifications.h"
#include "core/codec.h"
#include "core/errors.h"
#include "core/memory_secure_store.h"

#include "support/await_task.h"

#include "support/qt_test.h"

namespace {

// Entry names for the salt and the digest. The scenario steps and the expected call log spell the
// same names as plain text, so all of them must change together.
const QString kSalt = QStringLiteral("applock_pin_salt");
const QString kHash = QStringLiteral("applock_pin_hash");

// Runs `task` and tells whether it failed; the failure's text goes to `error`.
bool fails(QCoro::Task<> task, QString* error = nullptr) {
    // Only AppError is caught. Any other exception escapes and fails the test function instead of
    // counting as an expected failure.
    try {
        awaitTask(std::move(task));
    } catch (const AppError& e) {
        if (error) *error = e.message();
        return true;
    }
    return false;
}

}  // namespace

class TestAppLock : public QObject {
    Q_OBJECT

    std::shared_ptr<MemorySecureStore> _store;
    // Every store operation in order, as "op key"; storeIsUsedInItsOrder compares the whole list.
    QStringList _calls;
    // "op key" of the call that must fail next, once.
    QString _failNext;

private Q_SLOTS:
    // Qt Test runs init before each test function, so each one starts with a fresh empty store, an
    // empty log and no pending failure.
    void init() {
        _store = std::make_shared<MemorySecureStore>();
        _calls.clear();
        _failNext.clear();
        _store->onCall = [this](const QString& op, const QString& key) {
            // An operation without a key is logged and matched as the bare op name.
            const QString call = key.isEmpty() ? op : op + u' ' + key;
            _calls << call;
            if (call == _failNext) {
                // The pending failure is cleared before throwing, so only the first matching call
                // fails. The "read failure" row relies on the retried read succeeding.
                _failNext.clear();
                throw StorageError("disk full");
            }
        };
        SecureStorage::setBackend(_store);
    }
    // Detaches the store after each test function so that no test can reach the previous test's
    // entries.
    void cleanup() { SecureStorage::setBackend(nullptr); }

    // Each step is "op|argument|expected": set, verify (expects true/false), disable, wipe (deleteAll), put (writes
    // key=value directly), fail (the next call "op key" fails). A step whose expectation is "fails" must fail.
    void scenarios_data() {
        QTest::addColumn<QStringList>("steps");
        // With nothing stored, verify answers false rather than failing.
        QTest::newRow("verify before any setPin") << QStringList{"verify|123456|false"};
        QTest::newRow("the last PIN set matches, one digit off does not")
            << QStringList{"set|123456", "verify|123456|true", "verify|123457|false", "verify|023456|false"};
        QTest::newRow("after disable") << QStringList{"set|123456", "disable", "verify|123456|false"};
        QTest::newRow("after deleteAll") << QStringList{"set|123456", "wipe", "verify|123456|false"};
        QTest::newRow("a second setPin replaces the first")
            << QStringList{"set|111111", "set|222222", "verify|111111|false", "verify|222222|true"};
        QTest::newRow("empty PIN is a PIN like any other") << QStringList{"set|", "verify||true", "verify|0|false"};
        QTest::newRow("disable with no PIN set") << QStringList{"disable", "verify||false"};
        QTest::newRow("any string, not only six digits")
            << QStringList{"set|pässwörd 🦊", "verify|pässwörd 🦊|true", "verify|passwort 🦊|false"};
        // The failed digest write leaves the new salt next to the old digest, so neither PIN
        // matches until a later setPin writes both entries again.
        QTest::newRow("setPin interrupted after the salt matches no PIN until the next setPin")
            << QStringList{"set|111111",          "fail|write applock_pin_hash", "set|222222|fails",
                           "verify|111111|false", "verify|222222|false",         "set|333333",
                           "verify|333333|true"};
        // The salt write fails before anything changes, so the old PIN still matches.
        QTest::newRow("setPin interrupted before the salt keeps the old PIN")
            << QStringList{"set|111111", "fail|write applock_pin_salt", "set|222222|fails", "verify|111111|true"};
        // disable removes the digest first. When removing the salt then fails, the lone salt
        // matches nothing, and a second disable completes without failing.
        QTest::newRow("disable interrupted after the digest leaves no PIN")
            << QStringList{"set|111111",      "fail|remove applock_pin_salt",
                           "disable|x|fails", "verify|111111|false",
                           "disable",         "set|2",
                           "verify|2|true"};
        // These rows use the same salt and digest pair as the "six digits, zero salt" row of
        // hashIsSha256OfPinThenSalt_data. Together they match 123456; either one alone matches
        // nothing.
        QTest::newRow("salt alone") << QStringList{"put|applock_pin_salt=AAAAAAAAAAAAAAAAAAAAAA==", "verify||false"};
        QTest::newRow("digest alone") << QStringList{
            "put|applock_pin_hash=3ScFBgyoyg1fkSOZ+zQEKEUAriv9xlFkPatYDs5rdoc=", "verify|123456|false"};
        QTest::newRow("a known salt and digest")
            << QStringList{"put|applock_pin_salt=AAAAAAAAAAAAAAAAAAAAAA==",
                           "put|applock_pin_hash=3ScFBgyoyg1fkSOZ+zQEKEUAriv9xlFkPatYDs5rdoc=", "verify|123456|true",
                           "verify|1234567|false"};
        // When a digest is present, a salt that cannot be decoded is an error, not a mismatch. The
        // next row shows that without a digest it simply means there is no PIN.
        QTest::newRow("salt that is not base64 fails verify")
            << QStringList{"set|1", "put|applock_pin_salt=not base64!", "verify|1|fails"};
        QTest::newRow("salt that is not base64 without a digest is no PIN")
            << QStringList{"put|applock_pin_salt=not base64!", "verify|1|false"};
        QTest::newRow("read failure reaches the caller")
            << QStringList{"set|1", "fail|read applock_pin_hash", "verify|1|fails", "verify|1|true"};
    }
    void scenarios() {
        QFETCH(QStringList, steps);
        for (const QString& step : steps) {
            const QStringList parts = step.split(u'|');
            const QString op = parts[0];
            const QString arg = parts.value(1);
            const QString expect = parts.value(2);
            const QByteArray where = step.toUtf8();
            if (op == u"verify") {
                if (expect == u"fails") {
                    QString error;
                    // verify yields a Task<bool> while fails takes a Task<>, so a coroutine lambda
                    // adapts one to the other. The PIN is passed as a parameter, which keeps a
                    // copy in the coroutine frame independent of the lambda object.
                    QVERIFY2(fails([](QString pin) -> QCoro::Task<> { co_await AppLock::verify(pin); }(arg), &error),
                             where);
                    continue;
                }
                // Catches a misspelled expectation, which would otherwise be read as false.
                QVERIFY2(expect == u"true" || expect == u"false", where);
                QVERIFY2(awaitTask(AppLock::verify(arg)) == (expect == u"true"), where);
            } else if (op == u"set") {
                // A set or disable step passes only when it fails exactly as the row says; "fails"
                // is the only expectation these steps read.
                QVERIFY2(fails(AppLock::setPin(arg)) == (expect == u"fails"), where);
            } else if (op == u"disable") {
                QVERIFY2(fails(AppLock::disable()) == (expect == u"fails"), where);
            } else if (op == u"wipe") {
                awaitTask(SecureStorage::deleteAll());
            } else if (op == u"put") {
                const qsizetype eq = arg.indexOf(u'=');
                // Splits at the first '=', so trailing base64 padding stays in the value:
                // "applock_pin_hash=…c=" stores a value that ends in '='.
                _store->entries()[arg.left(eq)] = arg.mid(eq + 1);
            } else if (op == u"fail") {
                _failNext = arg;
            } else {
                // An unknown op fails the row instead of being skipped.
                QFAIL(where);
            }
        }
    }

    void storedTextsHaveTheirLengthsAndFreshSalts() {
        awaitTask(AppLock::setPin(QStringLiteral("123456")));
        const QString salt1 = _store->entries()[kSalt], hash1 = _store->entries()[kHash];
        // 16 salt bytes take 6 base64 groups of 4 characters, which is 24 characters. The 32-byte
        // digest takes 11 groups, which is 44 characters.
        QCOMPARE(salt1.size(), 24);
        QCOMPARE(hash1.size(), 44);
        QCOMPARE(codec::fromBase64(salt1.toLatin1())->size(), 16);
        QCOMPARE(codec::fromBase64(hash1.toLatin1())->size(), 32);
        QVERIFY(!hash1.contains(u"123456") && !salt1.contains(u"123456"));
        // Setting the same PIN again must produce a new salt and therefore a new digest, and the
        // PIN must still verify.
        awaitTask(AppLock::setPin(QStringLiteral("123456")));
        QVERIFY(_store->entries()[kSalt] != salt1);
        QVERIFY(_store->entries()[kHash] != hash1);
        QVERIFY(awaitTask(AppLock::verify(QStringLiteral("123456"))));
    }

    // setPin writes salt then digest, verify reads them in the same order, and disable removes
    // them in reverse. This order keeps the interrupted scenarios matching no PIN.
    void storeIsUsedInItsOrder() {
        awaitTask(AppLock::setPin(QStringLiteral("1")));
        awaitTask(AppLock::verify(QStringLiteral("1")));
        awaitTask(AppLock::disable());
        QCOMPARE(_calls, (QStringList{"write applock_pin_salt", "write applock_pin_hash", "read applock_pin_salt",
                                      "read applock_pin_hash", "remove applock_pin_hash", "remove applock_pin_salt"}));
    }

    void verifyBetweenTheTwoWritesOfSetPinAnswersFalse() {
        awaitTask(AppLock::setPin(QStringLiteral("111111")));
        std::optional<bool> oldPin, newPin;
        // The previous hook is copied and called first, so logging and one-shot failures keep
        // working under the wrapper.
        auto check = _store->onCall;
        _store->onCall = [&, check](const QString& op, const QString& key) {
            check(op, key);
            // Runs at the digest write, when the new salt is already stored. The !oldPin check
            // makes the nested verifies run once, and their own store calls are reads, so they
            // never re-enter this branch.
            if (op == u"write" && key == kHash && !oldPin) {
                oldPin = awaitTask(AppLock::verify(QStringLiteral("111111")));
                newPin = awaitTask(AppLock::verify(QStringLiteral("222222")));
            }
        };
        awaitTask(AppLock::setPin(QStringLiteral("222222")));
        // Both answer false, because the new salt next to the old digest matches neither PIN.
        QCOMPARE(oldPin, false);
        QCOMPARE(newPin, false);
        QVERIFY(awaitTask(AppLock::verify(QStringLiteral("222222"))));
    }

    void hashIsSha256OfPinThenSalt_data() {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QString>("digest");
        QByteArray counting(16, 0);
        // Salt bytes 0, 1, …, 15.
        for (int i = 0; i < 16; ++i) counting[i] = char(i);
        QTest::newRow("six digits, zero salt")
            << "123456" << QByteArray(16, 0) << "3ScFBgyoyg1fkSOZ+zQEKEUAriv9xlFkPatYDs5rdoc=";
        // The PIN contributes no bytes, so the digest covers only the salt.
        QTest::newRow("empty PIN: the salt alone") << "" << counting << "vkXLJgW/Nr695oSEGijw/UPGmFCj3OX+26aZKO46iZE=";
        // "Zoë" is four bytes in UTF-8, since ë takes two.
        QTest::newRow("UTF-8 of the PIN") << "Zoë" << counting << "/WE8yYYWKgkbGNyQXwiyV3E6VsoUB8ysTyOhaVvIXQU=";
    }
    void hashIsSha256OfPinThenSalt() {
        QFETCH(QString, pin);
        QFETCH(QByteArray, salt);
        QFETCH(QString, digest);
        QCOMPARE(AppLock::_hash(pin, salt), digest);
    }

    void constantTimeEquals_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << "3ScFBgyoyg1f"
                              << "3ScFBgyoyg1f" << true;
        QTest::newRow("both empty") << ""
                                    << "" << true;
        QTest::newRow("last unit differs") << "abcdef"
                                           << "abcdeg" << false;
        QTest::newRow("first unit differs") << "abcdef"
                                            << "bbcdef" << false;
        QTest::newRow("prefix") << "abc"
                                << "abcd" << false;
        QTest::newRow("empty and not") << ""
                                       << "a" << false;
        // Both code units share the low byte 0x41 and differ only above it, so comparing low bytes
        // alone would call them equal.
        QTest::newRow("high bits differ") << QString(QChar(0x0141)) << QString(QChar(0x0041)) << false;
        // 'a'+'c' = 97+99 = 196 = 98+98 = 'b'+'b', so a check that only sums the code units would
        // miss the difference.
        QTest::newRow("differences that cancel in a sum") << "ac"
                                                          << "bb" << false;
    }
    void constantTimeEquals() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        QCOMPARE(AppLock::_constantTimeEquals(a, b), equal);
        // Checked in both argument orders, including for strings of different lengths.
        QCOMPARE(AppLock::_constantTimeEquals(b, a), equal);
    }

    void randomSaltIsSixteenFreshBytes() {
        const QByteArray a = AppLock::_randomSalt(), b = AppLock::_randomSalt();
        QCOMPARE(a.size(), 16);
        QCOMPARE(b.size(), 16);
        // Two fresh 128-bit draws almost never coincide, so equal results mean the salt is not
        // being drawn anew.
        QVERIFY(a != b);
    }

    // No FCM token is produced, including on a second request, and subscribing to token refreshes
    // throws AppError directly from the call.
    void pushYieldsNothingOnThisPlatform() {
        QVERIFY(!awaitTask(AppNotifications::fcmToken()));
        QVERIFY(!awaitTask(AppNotifications::fcmToken()));
        QVERIFY_THROWS_EXCEPTION(AppError, AppNotifications::onTokenRefresh());
    }
};

QTEST_GUILESS_MAIN(TestAppLock)
#include "test_app_lock.moc"
