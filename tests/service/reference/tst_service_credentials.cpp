// One-time codes against the published test vectors, base32 round trips and password digests.

#include "credentials.h"
#include "totp.h"

#include "support/qt_test.h"

// Qt Test fixture: each private slot runs as one test, and a slot ending in _data fills a row
// table that the slot of the same name reads row by row with QFETCH.
class TstServiceCredentials : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void totpMatchesPublishedVectors_data();
    void totpMatchesPublishedVectors();
    void totpAcceptsOneStepOfDrift();
    void base32RoundTrips_data();
    void base32RoundTrips();
    void base32RefusesForeignCharacters();
    void passwordDigestIsSaltedAndChecked();
};

void TstServiceCredentials::totpMatchesPublishedVectors_data() {
    QTest::addColumn<qint64>("time");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("code");
    // The SHA-1 vectors of the time-based one-time password standard (secret "12345678901234567890").
    QTest::newRow("59") << qint64(59) << 8 << "94287082";
    QTest::newRow("1111111109") << qint64(1111111109) << 8 << "07081804";
    QTest::newRow("1111111111") << qint64(1111111111) << 8 << "14050471";
    QTest::newRow("1234567890") << qint64(1234567890) << 8 << "89005924";
    QTest::newRow("2000000000") << qint64(2000000000) << 8 << "69279037";
    // 20000000000 seconds does not fit in 32 bits, so this row checks that the time stays a 64-bit
    // value all the way through totp::code.
    QTest::newRow("20000000000") << qint64(20000000000) << 8 << "65353130";
    // Same time as the 1111111109 row, whose 8-digit code is 07081804; its last six digits,
    // 081804, begin with a zero, so a code built without zero padding fails here.
    QTest::newRow("six digits keep leading zero") << qint64(1111111109) << 6 << "081804";
}

void TstServiceCredentials::totpMatchesPublishedVectors() {
    QFETCH(qint64, time);
    QFETCH(int, digits);
    QFETCH(QString, code);
    // The secret is passed as its raw ASCII bytes, not as base32 text.
    QCOMPARE(totp::code(QByteArray("12345678901234567890"), time, digits), code);
}

void TstServiceCredentials::totpAcceptsOneStepOfDrift() {
    const QByteArray secret("12345678901234567890");
    const qint64 t = 1'700'000'000;
    // The assertions require a code from 30 seconds before or after t to pass and one from 90
    // seconds before to fail, so verify takes a window of one step on either side of t; t - 60 is
    // not asserted.
    QVERIFY(totp::verify(secret, totp::code(secret, t), t));
    QVERIFY(totp::verify(secret, totp::code(secret, t - 30), t));
    QVERIFY(totp::verify(secret, totp::code(secret, t + 30), t));
    QVERIFY(!totp::verify(secret, totp::code(secret, t - 90), t));
    // Text that is not digits and an empty string must both be rejected with false.
    QVERIFY(!totp::verify(secret, QStringLiteral("abcdef"), t));
    QVERIFY(!totp::verify(secret, QString(), t));
}

void TstServiceCredentials::base32RoundTrips_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << "";
    // One byte is 8 bits and needs two 5-bit characters. 'f' is 01100110, split as 01100 and 110
    // padded to 11000, giving 12 = M and 24 = Y. No '=' padding is written.
    QTest::newRow("f") << QByteArray("f") << "MY";
    // Four bytes are 32 bits, which need seven characters (35 bits).
    QTest::newRow("foob") << QByteArray("foob") << "MZXW6YQ";
    QTest::newRow("foobar") << QByteArray("foobar") << "MZXW6YTBOI";
    QTest::newRow("vector secret") << QByteArray("12345678901234567890") << "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
}

void TstServiceCredentials::base32RoundTrips() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(totp::toBase32(bytes), text);
    QCOMPARE(totp::fromBase32(text), std::optional<QByteArray>(bytes));
    // Decoding must also accept lowercase letters and trailing '=' padding, and give the same
    // bytes back.
    QCOMPARE(totp::fromBase32(text.toLower() + QStringLiteral("==")), std::optional<QByteArray>(bytes));
}

void TstServiceCredentials::base32RefusesForeignCharacters() {
    QCOMPARE(totp::fromBase32(QStringLiteral("MZ1W")), std::nullopt);  // 1 is not in the alphabet
    QCOMPARE(totp::fromBase32(QStringLiteral("MZ-W")), std::nullopt);
}

void TstServiceCredentials::passwordDigestIsSaltedAndChecked() {
    const auto a = credentials::hashPassword(QStringLiteral("correct horse"));
    const auto b = credentials::hashPassword(QStringLiteral("correct horse"));
    // Each call draws a new 16-byte salt, so the same password hashed twice gives two different
    // digests.
    QCOMPARE(a.salt.size(), 16);
    QVERIFY(a.salt != b.salt);
    QVERIFY(a.digest != b.digest);
    QVERIFY(credentials::verifyPassword(QStringLiteral("correct horse"), a));
    // A one-letter case change must fail, so the check is case-sensitive. An empty password must
    // fail too.
    QVERIFY(!credentials::verifyPassword(QStringLiteral("correct horsE"), a));
    QVERIFY(!credentials::verifyPassword(QString(), a));
    // Different tokens must map to different keys. A fresh random token is 64 characters long.
    QVERIFY(credentials::tokenKey(QStringLiteral("t1")) != credentials::tokenKey(QStringLiteral("t2")));
    QCOMPARE(credentials::randomToken().size(), 64);
}

// QTEST_GUILESS_MAIN makes a main that runs every test slot under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstServiceCredentials)
#include "tst_service_credentials.moc"
