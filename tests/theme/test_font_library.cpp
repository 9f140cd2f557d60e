#include "screens/home/home_fonts.h"
#include "theme/font_library.h"

#include <QApplication>
#include <QFontInfo>

#include "support/qt_test.h"

// Each row takes a bundled family of its own: a family is registered once per process.
class TestFontLibrary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every font made goes with the colour emoji family, as the theme's first font does at start-up.
    void initTestCase() { QVERIFY(font_library::ensureFamily(font_library::emojiFamily())); }

    void aFamilyIsRegisteredOnce_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("preloadFirst");
        QTest::addColumn<int>("files");
        QTest::newRow("preloaded, then used") << QStringLiteral("Roboto") << true << 3;
        QTest::newRow("used, then preloaded") << QStringLiteral("Poppins") << false << 4;
        QTest::newRow("the shell's type, preloaded") << home_fonts::monoFamily() << true << 3;
    }
    void aFamilyIsRegisteredOnce() {
        QFETCH(QString, family);
        QFETCH(bool, preloadFirst);
        QFETCH(int, files);
        const int before = font_library::filesRegistered();
        const int beforeHere = font_library::filesRegisteredOnUiThread();
        if (preloadFirst) {
            font_library::preloadFamily(family);
            font_library::preloadFamily(family);
            QTRY_COMPARE(font_library::filesRegistered() - before, files);
        }
        // Later uses ask nothing of the font database.
        for (int i = 0; i < 3; ++i) QVERIFY(font_library::ensureFamily(family));
        const QFont font = font_library::fontFor(family, 13, QApplication::font());
        if (!preloadFirst) font_library::preloadFamily(family);
        QCOMPARE(font_library::filesRegistered() - before, files);
        // Preloaded, the files went to the font database on a pool thread; used first, on this one.
        QCOMPARE(font_library::filesRegisteredOnUiThread() - beforeHere, preloadFirst ? 0 : files);
        QCOMPARE(QFontInfo(font).family(), family);
    }

    void theShellsTypeIsTheBundledOne() {
        const QFont mono = home_fonts::mono(12, QApplication::font(), QFont::DemiBold);
        QCOMPARE(QFontInfo(mono).family(), home_fonts::monoFamily());
        QCOMPARE(mono.pixelSize(), 12);
        QVERIFY(mono.families().contains(font_library::emojiFamily()));
    }
};

QTEST_MAIN(TestFontLibrary)
#include "test_font_library.moc"
