/*
 * Checks how theme tokens are read from and written to JSON. An empty object, or keys set to null,
 * give the default tokens. Colours are read from integers and keep only their low 32 bits. A value
 * of the wrong kind makes the read throw JsonError. Encoding writes every key in a fixed order,
 * and both decode(encode()) and fromJson(toJson()) give back equal tokens. Each data-driven slot
 * has a _data method that adds rows and a method of the same name that fetches and checks one row
 * at a time.
 */
#include "theme/theme_tokens.h"

#include "support/qt_test.h"

// Registers ThemeTokens with Qt's metatype system, which addColumn<ThemeTokens> and QFETCH need
// before tokens can be a test data column.
Q_DECLARE_METATYPE(ThemeTokens)

namespace {
// Reads tokens in the same two steps the round-trip tests use: parse the text, then build tokens
// from the parsed value.
ThemeTokens fromText(const char* text) {
    return ThemeTokens::fromJson(json::parse(QByteArray(text)));
}
}  // namespace

class TestThemeTokens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each default is checked one by one, so changing any single fallback value fails here with
    // the name of the field.
    void emptyObjectReadsAsDefaults() {
        const ThemeTokens t = fromText("{}");
        QCOMPARE(t.name, QStringLiteral("Custom"));
        QCOMPARE(t.accent, 0xFFE8384Fu);
        QCOMPARE(t.background0, 0xFF0B0B0Du);
        QCOMPARE(t.background1, 0xFF141417u);
        QCOMPARE(t.background2, 0xFF19191Du);
        QCOMPARE(t.background3, 0xFF212126u);
        QCOMPARE(t.textPrimary, 0xFFF5F5F7u);
        QCOMPARE(t.textMuted, 0xFF8B8B93u);
        QCOMPARE(t.fontFamily, QStringLiteral("Inter"));
        QCOMPARE(t.cornerRadius, 8.0);
        QCOMPARE(t.messageDensity, 1.0);
        QCOMPARE(t.bubbleStyle, true);
        // The wallpaper address is optional, and the check wants it absent (no value at all), not
        // an empty string.
        QVERIFY(!t.wallpaperUrl);
        QCOMPARE(t.wallpaperOpacity, 0.15);
        // The rail gradient is absent by default; an empty list is a different value (see the last
        // row of readsValues_data).
        QVERIFY(!t.railGradient);
        // Null keys read like absent ones.
        QCOMPARE(fromText(R"({"name":null,"accent":null,"cornerRadius":null,"wallpaperUrl":null,
                              "railGradient":null,"bubbleStyle":null})"),
                 t);
        // The dark preset differs from the defaults in its name and its corners only.
        ThemeTokens dark = ThemeTokens::darkPreset();
        // The dark preset's name and corner radius are copied over first, so the whole-record
        // compare fails if any other field differs from the defaults.
        dark.name = t.name;
        dark.cornerRadius = t.cornerRadius;
        QCOMPARE(dark, t);
    }

    void readsValues_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<ThemeTokens>("expected");
        ThemeTokens t;
        t.accent = 0xFF112233;
        // 4279312947 is 0xFF112233 in decimal. A colour with its top bit set is above INT32_MAX,
        // so it has to be accepted as an unsigned number.
        QTest::newRow("colour as unsigned") << QByteArray(R"({"accent":4279312947})") << t;
        t = {};
        t.accent = 0xFFFFFFFF;
        // -1 in two's complement has all its low 32 bits set, so the colour becomes 0xFFFFFFFF
        // (opaque white).
        QTest::newRow("colour from a negative integer") << QByteArray(R"({"accent":-1})") << t;
        t = {};
        t.textMuted = 0x00000005;
        // 4294967301 is 2^32 + 5. Dropping everything from bit 32 up leaves 5, with an alpha of
        // zero.
        QTest::newRow("colour keeps the low 32 bits") << QByteArray(R"({"textMuted":4294967301})") << t;
        t = {};
        t.background3 = 0x00000000;
        // The number is 2^64, whose low 32 bits are all zero, so the row expects a colour of 0
        // rather than an error.
        QTest::newRow("colour beyond 64 bits") << QByteArray(R"({"background3":18446744073709551616})") << t;
        t = {};
        t.cornerRadius = 12.0;
        t.messageDensity = 2.0;
        t.wallpaperOpacity = 0.5;
        // The keys are written as whole numbers but land in double fields, so the integer kind is
        // accepted where a real is expected.
        QTest::newRow("integers read as reals")
            << QByteArray(R"({"cornerRadius":12,"messageDensity":2,"wallpaperOpacity":0.5})") << t;
        t = {};
        t.wallpaperUrl = QStringLiteral("https://img.example/w.png");
        t.railGradient = std::vector<Argb>{0xFF000001, 0xFF000002};
        t.bubbleStyle = false;
        t.name = QStringLiteral("Aurora");
        // The "unknown" key is ignored rather than refused. The two rail numbers are the decimal
        // forms of 0xFF000001 and 0xFF000002.
        QTest::newRow("optional fields set")
            << QByteArray(
                   "{\"name\":\"Aurora\",\"bubbleStyle\":false,\"wallpaperUrl\":\"https://img.example/w.png\","
                   "\"railGradient\":[4278190081,4278190082],\"unknown\":[1,2]}")
            << t;
        t = {};
        t.railGradient = std::vector<Argb>{};
        // An empty array gives a present but empty vector, which compares unequal to an absent
        // gradient.
        QTest::newRow("empty rail gradient is not none") << QByteArray(R"({"railGradient":[]})") << t;
    }
    void readsValues() {
        QFETCH(QByteArray, text);
        QFETCH(ThemeTokens, expected);
        // The whole record is compared, so an unexpected change to any field, not just the one in
        // the row, fails the row.
        QCOMPARE(ThemeTokens::fromJson(json::parse(text)), expected);
    }

    void wrongKindFailsTheWholeRead_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("accent as text") << QByteArray(R"({"accent":"red"})");
        // The value is a whole number but is written as a real, and it is still refused. The check
        // goes by the JSON kind, not by the value.
        QTest::newRow("colour as real") << QByteArray(R"({"background2":4294967295.0})");
        QTest::newRow("name as number") << QByteArray(R"({"name":3})");
        QTest::newRow("radius as text") << QByteArray(R"({"cornerRadius":"8"})");
        QTest::newRow("bubbles as number") << QByteArray(R"({"bubbleStyle":1})");
        QTest::newRow("wallpaper as bool") << QByteArray(R"({"wallpaperUrl":true})");
        QTest::newRow("rail as object") << QByteArray(R"({"railGradient":{}})");
        QTest::newRow("rail element as text") << QByteArray(R"({"railGradient":[1,"2"]})");
        // fromJson also refuses a top level that is not an object, and throws the same exception.
        QTest::newRow("not an object") << QByteArray(R"([1,2])");
    }
    void wrongKindFailsTheWholeRead() {
        QFETCH(QByteArray, text);
        // Each row must throw rather than return tokens with the bad key skipped or left at its
        // default.
        QVERIFY_THROWS_EXCEPTION(JsonError, ThemeTokens::fromJson(json::parse(text)));
    }

    void decodeNeedsAnObject_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("list") << QByteArray("[]");
        QTest::newRow("text") << QByteArray("\"x\"");
        // Text that does not parse also ends in JsonError, so a caller of decode meets one
        // exception type for both bad syntax and a bad shape.
        QTest::newRow("malformed") << QByteArray("{");
    }
    void decodeNeedsAnObject() {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(JsonError, ThemeTokens::decode(text));
    }

    void writesAllKeysInOrderWithUnsignedColoursAndFractions() {
        const QByteArray text = ThemeTokens::darkPreset().encode();
        // The output is compared as exact text. This fixes the key order, unsigned decimal
        // colours, a ".0" on whole reals, and an explicit null for each unset optional.
        QCOMPARE(text, QByteArray(R"({"name":"QALMORA Dark","accent":4293408847,"background0":4278913805,)"
                                  R"("background1":4279505943,"background2":4279834909,"background3":4280361254,)"
                                  R"("textPrimary":4294309367,"textMuted":4287335315,"fontFamily":"Inter",)"
                                  R"("cornerRadius":14.0,"messageDensity":1.0,"bubbleStyle":true,)"
                                  R"("wallpaperUrl":null,"wallpaperOpacity":0.15,"railGradient":null})"));
        const Json light = ThemeTokens::lightPreset().toJson();
        // There are 15 keys, one per field, and the unset optional fields are still present as
        // nulls rather than left out.
        QCOMPARE(light.size(), std::size_t(15));
        QVERIFY(light["wallpaperUrl"].is_null());
        QVERIFY(light["railGradient"].is_null());
    }

    void roundTrips_data() {
        QTest::addColumn<ThemeTokens>("tokens");
        QTest::newRow("dark") << ThemeTokens::darkPreset();
        QTest::newRow("light") << ThemeTokens::lightPreset();
        ThemeTokens t = ThemeTokens::lightPreset();
        t.name = QStringLiteral("Zażółć 🌈");
        t.accent = 0x00FFFFFF;  // transparent alpha must survive as a small unsigned number
        t.cornerRadius = 12.0;
        t.messageDensity = 0.85;
        t.wallpaperUrl = QStringLiteral("https://img.example/a b.png");
        t.wallpaperOpacity = 0.0;
        t.railGradient = std::vector<Argb>{0xFFFFFFFF, 0x80000000};
        QTest::newRow("every field set") << t;
    }
    void roundTrips() {
        QFETCH(ThemeTokens, tokens);
        // Both paths are checked: decode(encode()) through bytes and fromJson(toJson()) through a
        // JSON value. The non-ASCII name, the 0.85 density and the zero opacity must all come back
        // exactly.
        QCOMPARE(ThemeTokens::decode(tokens.encode()), tokens);
        QCOMPARE(ThemeTokens::fromJson(tokens.toJson()), tokens);
    }

    void copyWithReplacesOnlyGivenFields() {
        ThemeTokens base = ThemeTokens::lightPreset();
        base.wallpaperUrl = QStringLiteral("https://img.example/keep.png");
        // A gradient is set on the base so the test can show that copyWith keeps fields it was not
        // given.
        base.railGradient = std::vector<Argb>{1, 2};
        // Nothing given: an equal copy; a none wallpaper keeps the address.
        QCOMPARE(base.copyWith({}), base);
        // Designated initialisers must follow the parameter type's declaration order. The name,
        // the backgrounds, the text colours and the gradient are not given, so they should come
        // through from the base unchanged.
        const ThemeTokens changed = base.copyWith({.accent = 0xFF00FF00,
                                                   .bubbleStyle = false,
                                                   .cornerRadius = 4.0,
                                                   .fontFamily = QStringLiteral("Roboto"),
                                                   .messageDensity = 1.5,
                                                   .wallpaperOpacity = 0.4,
                                                   .wallpaperUrl = QStringLiteral("https://img.example/new.png")});
        ThemeTokens expected = base;
        expected.accent = 0xFF00FF00;
        expected.bubbleStyle = false;
        expected.cornerRadius = 4.0;
        expected.fontFamily = QStringLiteral("Roboto");
        expected.messageDensity = 1.5;
        expected.wallpaperOpacity = 0.4;
        expected.wallpaperUrl = QStringLiteral("https://img.example/new.png");
        QCOMPARE(changed, expected);
    }
};

// Runs the tests under a QCoreApplication, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestThemeTokens)
#include "test_theme_tokens.moc"
