/*
 * Tests the JSON layer together with the strict base64 and UTF-8 decoders in core/codec.h. Parsing
 * and then serializing must reproduce the input bytes: key order is kept, 14.0 stays distinct from
 * 14, and integers too big for 64 bits survive as their digits. The typed readers and the parser
 * throw JsonError on wrong types or malformed, too-deep text. The decoders signal refusal with an
 * empty result.
 */
#include "core/codec.h"
#include "core/json.h"

#include "support/qt_test.h"

class TestJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTripKeepsKeyOrderAndNumberKinds_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("key order") << QByteArray(R"({"z":1,"a":2,"m":{"y":true,"b":null}})");
        // 14.0 must come back with its fraction, not as 14.
        QTest::newRow("real keeps fraction") << QByteArray(R"({"radius":14.0,"opacity":0.5})");
        // 2^64 is one past the largest unsigned 64-bit value.
        QTest::newRow("2^64 as digits") << QByteArray(R"({"permissions":18446744073709551616})");
        QTest::newRow("huge negative") << QByteArray(R"([-123456789012345678901234567890])");
        QTest::newRow("unicode") << QByteArray("{\"t\":\"za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 \xf0\x9f\x98\x80\"}");
    }
    void roundTripKeepsKeyOrderAndNumberKinds() {
        QFETCH(QByteArray, text);
        QCOMPARE(json::serialize(json::parse(text)), text);
    }

    void integersAndRealsStayDistinct() {
        Json v = json::parse(R"({"a":12,"b":12.0,"c":4294967295,"d":18446744073709551616})");
        QCOMPARE(json::requireInt(v, "a"), 12);
        // 12.0 is a real, and requireInt refuses it even though its value is whole.
        QVERIFY_THROWS_EXCEPTION(JsonError, json::requireInt(v, "b"));
        // 2^32 − 1 still fits the return type.
        QCOMPARE(json::requireInt(v, "c"), 4294967295LL);
        QVERIFY_THROWS_EXCEPTION(JsonError, json::requireInt(v, "d"));
        // Although out of range for requireInt, the value is still readable as its exact decimal
        // digits. A real has no such digits.
        QCOMPARE(*json::integerDigits(v["d"]), std::string("18446744073709551616"));
        QVERIFY(!json::integerDigits(v["b"]));
        QCOMPARE(json::serialize(Json(14.0)), QByteArray("14.0"));
    }

    void strictReadersNameTheKey() {
        Json v = json::parse(R"({"name":5,"flag":"yes","none":null})");
        try {
            json::requireString(v, "name");
            QFAIL("no error");
        } catch (const JsonError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("\"name\"")), e.what());
        }
        // A value of the wrong type is an error even for opt readers; only null or a missing key
        // gives an empty result.
        QVERIFY_THROWS_EXCEPTION(JsonError, json::optBool(v, "flag"));
        QVERIFY(!json::optString(v, "none"));
        QVERIFY(!json::optString(v, "absent"));
        // requireString refuses null just as it refuses a missing key.
        QVERIFY_THROWS_EXCEPTION(JsonError, json::requireString(v, "none"));
    }

    void malformedInputFails_data() {
        QTest::addColumn<QByteArray>("text");
        // 0xC3 starts a two-byte sequence, but 0x28 is not a continuation byte.
        QTest::newRow("invalid utf-8") << QByteArray("{\"t\":\"\xc3\x28\"}");
        QTest::newRow("truncated") << QByteArray(R"({"a":)");
        // Text after a complete value is an error, not ignored.
        QTest::newRow("trailing garbage") << QByteArray(R"({} x)");
        QTest::newRow("empty") << QByteArray();
    }
    void malformedInputFails() {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(JsonError, json::parse(text));
    }

    void listsFailWhole() {
        Json v = json::parse(R"({"items":[{"id":"a"},3]})");
        auto read = [](const Json& o) { return json::requireString(o, "id"); };
        // One element that is not an object fails the whole list instead of being skipped.
        QVERIFY_THROWS_EXCEPTION(JsonError, json::optObjectList<QString>(v, "items", read));
        // A missing key yields an empty list.
        QVERIFY(json::optObjectList<QString>(json::parse("{}"), "items", read).empty());
    }

    // The reader refuses arrays and objects nested deeper than 512 levels (a deeper text would overflow the stack).
    void nestingDepthIsBounded_data() {
        constexpr std::size_t kMaxDepth = 512;
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        const auto arrays = [](std::size_t depth) {
            return QByteArray(qsizetype(depth), '[') + QByteArray(qsizetype(depth), ']');
        };
        // 512 '[' followed by 512 ']'.
        QTest::newRow("arrays at the limit") << arrays(kMaxDepth) << true;
        QTest::newRow("arrays one past the limit") << arrays(kMaxDepth + 1) << false;
        // 300000 levels must come back as a JsonError rather than crash.
        QTest::newRow("arrays far past the limit") << arrays(300000) << false;
        QByteArray objects;
        // Builds 512 nested objects, each holding the next under "a", with 1 innermost.
        for (std::size_t i = 0; i < kMaxDepth; ++i) objects += R"({"a":)";
        objects += "1" + QByteArray(qsizetype(kMaxDepth), '}');
        QTest::newRow("objects at the limit") << objects << true;
        // Wrapping once more makes 513 levels.
        QTest::newRow("objects one past the limit") << (R"({"a":)" + objects + "}") << false;
    }
    void nestingDepthIsBounded() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        if (accepted) {
            QCOMPARE(json::serialize(json::parse(text)), text);
        } else {
            QVERIFY_THROWS_EXCEPTION(JsonError, json::parse(text));
        }
    }

    void base64WithStrayBitsIsRefused_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("one pad, low bits set") << QByteArray("QUH=");
        QTest::newRow("two pads, low bits set") << QByteArray("QR==");
        QTest::newRow("last of four, one pad") << QByteArray("aGl=");
        QTest::newRow("padding inside") << QByteArray("QQ==QUE=");
    }
    // The last base64 character before the padding carries bits beyond the decoded bytes. These
    // bits must be zero, so each byte string has exactly one accepted text. Padding may appear
    // only at the end.
    void base64WithStrayBitsIsRefused() {
        QFETCH(QByteArray, text);
        QVERIFY(!codec::fromBase64(text));
    }

    void strictBase64AndUtf8() {
        QCOMPARE(*codec::fromBase64("aGk="), QByteArray("hi"));
        // The padding is required, so the length must be a multiple of 4.
        QVERIFY(!codec::fromBase64("aGk"));
        // '$' is outside the base64 alphabet.
        QVERIFY(!codec::fromBase64("a$k="));
        // Whitespace is refused rather than skipped.
        QVERIFY(!codec::fromBase64("aG k="));
        QCOMPARE(*codec::fromUtf8("za\xc5\xbc"), QString::fromUtf8("za\xc5\xbc"));
        // The byte 0xFF never occurs in UTF-8.
        QVERIFY(!codec::fromUtf8("\xff"));
        QVERIFY(!codec::fromUtf8("ab\xc5"));                    // cut in the middle of a sequence
        QCOMPARE(codec::fromUtf8("\xef\xbb\xbfx")->size(), 2);  // a leading BOM is text like any other
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
