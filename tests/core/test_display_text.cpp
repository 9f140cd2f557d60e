// How names and one-line texts from other people are shown: bounded, on one line, without invisible characters,
// direction-isolated, and told apart by their tag where two would look alike.

#include "core/display_text.h"

#include "support/qt_test.h"

namespace {
// U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE, which the expected output puts
// around names with right-to-left content.
const QString kIsolateOpen = QStringLiteral("\u2068");
const QString kIsolateClose = QStringLiteral("\u2069");
}  // namespace

class TestDisplayText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void names_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "alice"
                               << "alice";
        QTest::newRow("right-to-left override") << QStringLiteral("\u202Ebob") << "bob";
        // Only the control is dropped and the stored letters are never reordered, so the result is
        // the letters as stored.
        QTest::newRow("reversed look-alike stays reversed") << QStringLiteral("\u202Eecila") << "ecila";
        QTest::newRow("zero-width space") << QStringLiteral("bo\u200Bb") << "bob";
        // A joiner between plain letters is dropped, while the emoji row below keeps the joiners
        // inside an emoji sequence.
        QTest::newRow("zero-width joiner between letters") << QStringLiteral("bo\u200Db") << "bob";
        QTest::newRow("isolates and embeddings")
            << QStringLiteral("\u2066a\u2067l\u202Ai\u202Bc\u202Ce\u2069") << "alice";
        QTest::newRow("word joiner and byte order mark") << QStringLiteral("\uFEFFbo\u2060b") << "bob";
        // U+3164 and U+115F are letters that draw nothing, so they are removed like invisible
        // controls.
        QTest::newRow("blank filler letters") << QStringLiteral("bob\u3164\u115F") << "bob";
        // Newline, tab and U+2028 each become one space.
        QTest::newRow("line breaks and tabs") << QStringLiteral("a\nb\tc\u2028d") << "a b c d";
        QTest::newRow("emoji sequence keeps its joiners")
            << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 fam")
            << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 fam");
        QTest::newRow("accents stay") << QStringLiteral("Zoë Łukasz") << QStringLiteral("Zoë Łukasz");
        QTest::newRow("right-to-left name is isolated")
            << QStringLiteral("\u05E9\u05DC\u05D5\u05DD")
            << kIsolateOpen + QStringLiteral("\u05E9\u05DC\u05D5\u05DD") + kIsolateClose;
        QTest::newRow("Arabic name is isolated")
            << QStringLiteral("\u0633\u0644\u0645\u0649")
            << kIsolateOpen + QStringLiteral("\u0633\u0644\u0645\u0649") + kIsolateClose;
        QTest::newRow("Arabic letters with digits")
            << QStringLiteral("\u0639\u0644\u064A 42")
            << kIsolateOpen + QStringLiteral("\u0639\u0644\u064A 42") + kIsolateClose;
        // A single Arabic-Indic digit is enough to isolate the name, even after a Latin letter.
        QTest::newRow("Arabic-Indic digits")
            << QStringLiteral("x\u0661\u0662") << kIsolateOpen + QStringLiteral("x\u0661\u0662") + kIsolateClose;
        // The digits 0–9 do not make text right-to-left, so no isolates are added.
        QTest::newRow("European digits are not right-to-left") << QStringLiteral("x42") << QStringLiteral("x42");
        // The left-to-right override is dropped, and then the remaining Hebrew letter triggers
        // isolation.
        QTest::newRow("override before right-to-left text")
            << QStringLiteral("\u202D\u05D0b") << kIsolateOpen + QStringLiteral("\u05D0b") + kIsolateClose;
        // 100 units are cut to kMaxNameChars and U+2026 is appended. A text of exactly the limit
        // gets no ellipsis.
        QTest::newRow("cut at the limit") << QString(100, u'x') << QString(display::kMaxNameChars, u'x') + u'\u2026';
        QTest::newRow("exactly the limit")
            << QString(display::kMaxNameChars, u'x') << QString(display::kMaxNameChars, u'x');
        // One character as the reader sees it: a letter with many combining marks is kept whole or not at all.
        QTest::newRow("cut between characters")
            << QString(display::kMaxNameChars - 1, u'x') + QStringLiteral("e\u0301\u0302") + u'y'
            << QString(display::kMaxNameChars - 1, u'x') + QStringLiteral("e\u0301\u0302") + u'\u2026';
        // The invisible prefix alone is longer than what gets scanned, so "bob" is never reached
        // and the name shows as a bare ellipsis.
        QTest::newRow("invisible padding past what is looked at")
            << QString(100'000, QChar(0x200B)) + QStringLiteral("bob") << QStringLiteral("\u2026");
    }
    void names() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(display::name(stored), shown);
    }

    void lines_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("status") << "out for lunch"
                                << "out for lunch";
        // \r and \n each become a space, so "\r\n" leaves two spaces between "two" and "three".
        QTest::newRow("status on many lines") << "one\ntwo\r\nthree"
                                              << "one two  three";
        // 500 units are cut to kMaxLineChars and U+2026 is appended.
        QTest::newRow("long status") << QString(500, u'z') << QString(display::kMaxLineChars, u'z') + u'\u2026';
        // Unlike name, line adds no isolates around right-to-left text.
        QTest::newRow("right-to-left status is not wrapped") << QStringLiteral("\u05E9") << QStringLiteral("\u05E9");
    }
    void lines() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(display::line(stored), shown);
    }

    // Only a prefix of a huge value is ever looked at: the three calls together look at a few thousand code units
    // of a 10 MB value, as of a short one.
    void hugeValuesCostNoMoreThanShortOnes_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("10 MB of letters") << QString(10'000'000, u'a');
        QTest::newRow("10 MB of combining marks") << u'e' + QString(10'000'000, QChar(0x0301));
        QTest::newRow("10 MB of zero-width spaces") << QString(10'000'000, QChar(0x200B));
        QTest::newRow("10 MB of line breaks") << QString(10'000'000, u'\n');
        QTest::newRow("10 MB of Hebrew") << QString(10'000'000, QChar(0x05E9));
    }
    void hugeValuesCostNoMoreThanShortOnes() {
        QFETCH(QString, stored);
        // unitsLooked is a running total, so the cost is its difference across the three calls.
        const qint64 before = display::unitsLooked();
        const QString name = display::name(stored);
        const QString line = display::line(stored);
        const QString handle = display::handle(stored, stored);
        const qint64 looked = display::unitsLooked() - before;
        // At most 8 code units per shown character, plus 3 for the ellipsis and the two isolate
        // marks.
        QVERIFY(name.size() <= display::kMaxNameChars * 8 + 3);
        // Plus one for the ellipsis; line adds no isolates.
        QVERIFY(line.size() <= display::kMaxLineChars * 8 + 1);
        // The tag is allowed 16 shown characters of up to 8 units each, plus an ellipsis.
        QVERIFY(handle.size() <= display::kMaxNameChars * 8 + 3 + 1 + 16 * 8 + 1);  // name, "#", tag
        // Each pass over a value reads at most 8 code units per shown character.
        constexpr qint64 kBound = 8 * 3 * (2 * display::kMaxNameChars + display::kMaxLineChars + 16);
        // The bound sums kMaxNameChars for name, kMaxLineChars for line, and kMaxNameChars plus 16
        // for handle's name and tag. It allows 8 units per character and three passes each, which
        // is far below one full scan of 10 million units.
        QVERIFY2(looked <= kBound, qPrintable(QStringLiteral("%1 code units looked at").arg(looked)));
    }

    void handles_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "bob"
                               << "0420"
                               << "bob#0420";
        // The trailing override is dropped, so it cannot reverse the "#0420" after it.
        QTest::newRow("override cannot reach the tag") << QStringLiteral("bob\u202E") << "0420"
                                                       << "bob#0420";
        // The isolates close before '#', so the tag stays after the Hebrew name.
        QTest::newRow("right-to-left name stays before its tag")
            << QStringLiteral("\u05D3\u05E0\u05D4") << "0420"
            << kIsolateOpen + QStringLiteral("\u05D3\u05E0\u05D4") + kIsolateClose + QStringLiteral("#0420");
    }
    void handles() {
        QFETCH(QString, username);
        QFETCH(QString, tag);
        QFETCH(QString, shown);
        QCOMPARE(display::handle(username, tag), shown);
    }

    // Where two entries of one list would show the same name, both get their tag; everybody else shows the name.
    void namesInAList_data() {
        QTest::addColumn<QStringList>("names");  // "name#tag" as stored
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("all different") << QStringList{"amy#1", "bob#2"} << QStringList{"amy", "bob"};
        // Only the two "bob" entries get tags, because "amy" is unique.
        QTest::newRow("same name") << QStringList{"bob#1", "amy#3", "bob#2"} << QStringList{"bob#1", "amy", "bob#2"};
        // Once the zero-width space is dropped, the two names are identical.
        QTest::newRow("look-alike by a zero-width space")
            << QStringList{"bob#1", QStringLiteral("bo\u200Bb#2")} << QStringList{"bob#1", "bob#2"};
        // Each overridden name reduces to a name already in the list, so all four entries need
        // tags.
        QTest::newRow("look-alike by an override")
            << QStringList{"bob#1", QStringLiteral("\u202Ebob#2"), "ecila#3", QStringLiteral("\u202Eecila#4")}
            << QStringList{"bob#1", "bob#2", "ecila#3", "ecila#4"};
        // The Cyrillic о is kept as typed, but the two names look alike, so both show tags while
        // "amy" does not.
        QTest::newRow("look-alike by a Cyrillic o") << QStringList{"bob#1", QStringLiteral("b\u043Eb#2"), "amy#3"}
                                                    << QStringList{"bob#1", QStringLiteral("b\u043Eb#2"), "amy"};
        // Greek capital Omicron and Iota look like Latin O and I.
        QTest::newRow("look-alike by Greek capitals and a capital I")
            << QStringList{"OLIVER#1", QStringLiteral("\u039FL\u0399VER#2")}
            << QStringList{"OLIVER#1", QStringLiteral("\u039FL\u0399VER#2")};
        QTest::newRow("look-alike by full-width letters")
            << QStringList{"bob#1", QStringLiteral("\uFF42\uFF4F\uFF42#2")}
            << QStringList{"bob#1", QStringLiteral("\uFF42\uFF4F\uFF42#2")};
        QTest::newRow("Ian and lan look alike") << QStringList{"Ian#1", "lan#2"} << QStringList{"Ian#1", "lan#2"};
        // An all-Cyrillic name that looks like no other entry shows without its tag.
        QTest::newRow("Cyrillic name of its own") << QStringList{QStringLiteral("\u0411\u043E\u0440\u044F#1"), "bob#2"}
                                                  << QStringList{QStringLiteral("\u0411\u043E\u0440\u044F"), "bob"};
        // A difference in case is visible, so Bob and bob need no tags.
        QTest::newRow("case differs: told apart already") << QStringList{"Bob#1", "bob#2"} << QStringList{"Bob", "bob"};
    }
    void namesInAList() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, shown);
        std::vector<display::Person> people;
        // section splits at the first '#': the part before it is the name and everything after it
        // is the tag.
        for (const QString& n : names) people.push_back({n.section(u'#', 0, 0), n.section(u'#', 1)});
        const std::vector<QString> got = display::namesInList(people);
        QCOMPARE(QStringList(got.begin(), got.end()), shown);
    }
};

QTEST_GUILESS_MAIN(TestDisplayText)
#include "test_display_text.moc"
