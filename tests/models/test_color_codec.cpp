/*
 * Checks that colours stored as signed 32-bit integers convert to and from QColor without losing
 * any channel. Each boundaries row pairs an ARGB word with its expected signed integer. The row is
 * encoded, decoded and split into channels, read again from wider 64-bit inputs, and encoded once
 * more. A final sweep round-trips integers spread across the whole signed range.
 */
#include "models/color_codec.h"

#include "support/qt_test.h"

class TestColorCodec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boundaries_data() {
        QTest::addColumn<quint32>("argb");
        QTest::addColumn<qint32>("dbInt");
        QTest::newRow("white") << 0xFFFFFFFFu << -1;
        // -(1 << 24) is 0xFF000000 read as a signed value: 0xFF000000 - 2^32 = -16777216.
        QTest::newRow("opaque black") << 0xFF000000u << -(1 << 24);
        QTest::newRow("largest positive") << 0x7FFFFFFFu << 0x7FFFFFFF;
        QTest::newRow("smallest negative") << 0x80000000u << std::numeric_limits<qint32>::min();
        QTest::newRow("transparent black") << 0x00000000u << 0;
        QTest::newRow("alpha byte 0") << 0x0099AABBu << 0x0099AABB;
        QTest::newRow("opaque blurple") << 0xFF5865F2u << qint32(0xFF5865F2u - 0x100000000LL);
    }
    void boundaries() {
        QFETCH(quint32, argb);
        QFETCH(qint32, dbInt);
        const QColor colour = QColor::fromRgba(argb);
        QCOMPARE(colorToDbInt(colour), dbInt);
        const QColor back = dbIntToColor(dbInt);
        QCOMPARE(back.rgba(), argb);
        QCOMPARE(back.alpha(), int(argb >> 24));
        QCOMPARE(back.red(), int((argb >> 16) & 0xFF));
        QCOMPARE(back.green(), int((argb >> 8) & 0xFF));
        QCOMPARE(back.blue(), int(argb & 0xFF));
        // The service may spell the same colour unsigned.
        QCOMPARE(dbIntToColor(qint64(argb)).rgba(), argb);
        // Bits above the low 32 are ignored.
        QCOMPARE(dbIntToColor(qint64(argb) + (qint64(0x5A) << 32)).rgba(), argb);
        QCOMPARE(colorToDbInt(back), dbInt);
    }

    void transparentWhenAlphaIsZero() { QCOMPARE(dbIntToColor(0x99AABB).alpha(), 0); }

    void roundTripsAcrossTheSignedRange() {
        // n is 64-bit, so the step past INT32_MAX cannot overflow the loop; a step of 65521 gives
        // about 65,550 samples over the 2^32 values.
        for (qint64 n = std::numeric_limits<qint32>::min(); n <= std::numeric_limits<qint32>::max(); n += 65521)
            QCOMPARE(colorToDbInt(dbIntToColor(n)), qint32(n));
    }
};

QTEST_GUILESS_MAIN(TestColorCodec)
#include "test_color_codec.moc"
