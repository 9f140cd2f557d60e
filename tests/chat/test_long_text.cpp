// A very long message: its lines are found a slice at a time and break where one layout of the whole text breaks
// them, and a chat list scrolled onto such a message lays out what it shows, not the whole text, in any one turn.

#include "chat_fixture.h"
#include "screens/chat/chat_view.h"
#include "screens/chat/long_text_lines.h"
#include "screens/chat/message_list_model.h"
#include "screens/chat/message_list_view.h"
#include "screens/chat/message_row_delegate.h"
#include "widgets/emoji_text.h"

#include <QScrollBar>
#include "support/qt_test.h"

using namespace chat_test;

namespace {

QString repeatedTo(const QString& piece, int units) {
    QString text;
    while (text.size() < units) text += piece;
    text.truncate(units);
    return text;
}

struct WholeLine {
    int start, length;
    qreal top;
};

// The lines of `text` as one layout of all of it breaks them.
std::vector<WholeLine> wholeLayoutLines(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout;
    layout.setText(text);
    layout.setFont(font);
    layout.setFormats(emoji_text::presentationFormats(text));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<WholeLine> lines;
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        lines.push_back({line.textStart(), line.textLength(), y});
        y += line.height();
    }
    layout.endLayout();
    return lines;
}

QFont bodyFont() {
    QFont font = QApplication::font();
    font.setPixelSize(14);
    return font;
}

}  // namespace

class TestLongText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesBreakAsTheWholeTextWould_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        // Exact: every line as the whole layout has it; else as many lines, give or take one in a hundred.
        QTest::addColumn<bool>("exact");
        QTest::newRow("words") << repeatedTo(QStringLiteral("the quick brown fox jumps over the lazy dog "), 30000)
                               << 420 << true;
        QTest::newRow("no break at all") << QString(30000, u'x') << 300 << true;
        QTest::newRow("paragraphs") << repeatedTo(QStringLiteral("a line of its own\n") + QString(700, u'w') + u' ',
                                                  30000)
                                    << 350 << true;
        QTest::newRow("right to left") << repeatedTo(QStringLiteral("שלום עולם מה שלומך היום "), 30000) << 400 << true;
        QTest::newRow("emoji") << repeatedTo(QStringLiteral("party 🎉 heart ❤️ flag 🇵🇱 keycap 1️⃣ "),
                                             30000)
                               << 380 << true;
        // Two units a character: a slice never splits one. The whole layout's own runs round differently here.
        QTest::newRow("supplementary characters") << repeatedTo(QStringLiteral("𝒜𝒝 "), 30001) << 260 << false;
        QTest::newRow("one slice and a bit")
            << repeatedTo(QStringLiteral("lorem ipsum "), LongTextLines::kSliceUnits + 9) << 500 << true;
    }
    void linesBreakAsTheWholeTextWould() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, exact);
        const QFont font = emoji_text::fontFor(text, bodyFont());
        LongTextLines lines(text, font);
        lines.setWidth(width);
        LongTextLines::resetCounts();
        int slices = 0;
        std::vector<qreal> estimates;
        while (lines.extend()) {
            ++slices;
            estimates.push_back(lines.estimatedHeight());
            QVERIFY(slices <= text.size());
        }
        QVERIFY(lines.complete());
        // Each slice shapes at most a slice of the text; the slices together about the text once.
        QVERIFY2(LongTextLines::longestStep() <= LongTextLines::kSliceUnits,
                 qPrintable(QString::number(LongTextLines::longestStep())));
        QVERIFY2(LongTextLines::unitsLaidOut() <= text.size() + slices * 200,
                 qPrintable(QString::number(LongTextLines::unitsLaidOut())));
        QVERIFY(slices >= text.size() / LongTextLines::kSliceUnits);

        // The lines cover the text, one after the other, none starting inside a character.
        int next = 0;
        for (const LongTextLines::Line& line : lines.lines()) {
            QCOMPARE(line.start, next);
            QVERIFY(!text[line.start].isLowSurrogate());
            next += line.length;
        }
        QCOMPARE(next, int(text.size()));
        const std::vector<WholeLine> whole = wholeLayoutLines(text, font, width);
        if (!exact) {
            QVERIFY2(
                std::abs(int(lines.lines().size()) - int(whole.size())) <= int(whole.size()) / 100,
                qPrintable(QStringLiteral("%1 lines, %2 in one layout").arg(lines.lines().size()).arg(whole.size())));
            return;
        }
        QCOMPARE(lines.lines().size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            const LongTextLines::Line& line = lines.lines()[i];
            if (line.start != whole[i].start || line.length != whole[i].length)
                QFAIL(qPrintable(QStringLiteral("line %1: %2+%3, the whole layout has %4+%5")
                                     .arg(i)
                                     .arg(line.start)
                                     .arg(line.length)
                                     .arg(whole[i].start)
                                     .arg(whole[i].length)));
            QCOMPARE(line.top, whole[i].top);
        }
        QCOMPARE(lines.estimatedHeight(), lines.knownHeight());
        // A text of one kind all through is estimated near its height from its first slice on.
        const qreal height = lines.knownHeight();
        QVERIFY2(std::abs(estimates.front() - height) <= 0.25 * height,
                 qPrintable(QStringLiteral("%1 against %2").arg(estimates.front()).arg(height)));
    }

    // The list scrolled onto a message of a million characters from above and then from below: every turn lays out
    // at most a slice of it (or the lines it draws), the first screen of it is drawn at once, and once its last slice
    // is in, the row is as high as the whole text.
    void aMillionCharactersScrolledPast() {
        ScreenFixture f;
        f.state.currentUser = alice();
        QStringList descriptions;
        for (int i = 0; i < 60; ++i)
            descriptions << QStringLiteral("m%1|u2|message %1 with some words|%2").arg(i).arg(i * 600);
        std::vector<ChatMessage> list = messages(descriptions);
        const QString huge = repeatedTo(QStringLiteral("every word of this message is one more to wrap "), 1000000);
        list[30] = list[30].copyWith({.plaintext = huge});
        f.state.messagesByChannel[QStringLiteral("c1")] = list;

        auto* view = f.show(new ChatView(f.context, textChannel()));
        MessageListView* rows = view->messageList();
        auto& delegate = *static_cast<MessageRowDelegate*>(rows->itemDelegate());
        rows->doItemsLayout();
        QCoreApplication::processEvents();
        LongTextLines::resetCounts();

        // Scrolled down until the long row shows at the bottom of the view.
        QScrollBar* bar = rows->verticalScrollBar();
        int longestTurn = 0;
        auto turn = [&](const std::function<void()>& step) {
            const qint64 before = LongTextLines::unitsLaidOut();
            step();
            rows->viewport()->repaint();
            QCoreApplication::processEvents();
            longestTurn = std::max(longestTurn, int(LongTextLines::unitsLaidOut() - before));
        };
        for (int i = 0; i < 200 && !rows->indexAt(QPoint(10, rows->viewport()->height() - 1)).isValid(); ++i)
            turn([&] { bar->setValue(bar->value() + 200); });
        for (int i = 0; i < 200; ++i) {
            const QModelIndex bottom = rows->indexAt(QPoint(10, rows->viewport()->height() - 1));
            if (bottom.isValid() && bottom.row() >= 30) break;
            turn([&] { bar->setValue(bar->value() + 200); });
        }
        QCOMPARE(rows->indexAt(QPoint(10, rows->viewport()->height() - 1)).row(), 30);
        QVERIFY2(longestTurn <= 3 * LongTextLines::kSliceUnits, qPrintable(QString::number(longestTurn)));
        QVERIFY(LongTextLines::unitsLaidOut() < huge.size() / 10);
        // Its first lines are drawn already: text pixels in the row's top.
        const QRect shown = rows->visualRect(rows->model()->index(30, 0));
        const QPoint origin = rows->viewport()->mapTo(view, QPoint(0, 0));
        const QImage picture = view->grab().toImage();
        const QColor background = picture.pixelColor(origin.x() + 4, origin.y() + rows->viewport()->height() - 4);
        int inked = 0;
        const int left = MessageRowDelegate::kInset + MessageRowDelegate::kAvatar + MessageRowDelegate::kAvatarGap;
        for (int x = left; x < rows->viewport()->width(); ++x) {
            for (int y = shown.top() + 24; y < std::min(shown.top() + 60, rows->viewport()->height()); ++y)
                inked += picture.pixelColor(origin + QPoint(x, y)) != background;
        }
        QVERIFY2(inked > 50, qPrintable(QString::number(inked)));
        QVERIFY(delegate.longTextsPending() > 0);

        // From below before the rest is in: the view jumps past the row and comes back up to its end.
        turn([&] { bar->setValue(bar->maximum()); });
        const int end = rows->visualRect(rows->model()->index(30, 0)).bottom();
        turn([&] { bar->setValue(bar->value() + end - rows->viewport()->height() / 2); });
        QCOMPARE(rows->indexAt(QPoint(10, rows->viewport()->height() / 4)).row(), 30);
        QVERIFY2(longestTurn <= 3 * LongTextLines::kSliceUnits, qPrintable(QString::number(longestTurn)));

        // The rest arrives a slice per turn of the loop; then the row keeps its height and lays out nothing more.
        QTRY_COMPARE_WITH_TIMEOUT(delegate.longTextsPending(), 0, 60000);
        QVERIFY2(LongTextLines::longestStep() <= LongTextLines::kSliceUnits,
                 qPrintable(QString::number(LongTextLines::longestStep())));
        rows->doItemsLayout();
        const int height = delegate.geometry(30).text.height();
        QVERIFY(height > 1000000 / 100 * 10);
        const qint64 laidOut = LongTextLines::unitsLaidOut();
        turn([&] { bar->setValue(bar->value() - 100); });
        QCOMPARE(delegate.geometry(30).text.height(), height);
        QVERIFY(LongTextLines::unitsLaidOut() - laidOut <= 3 * LongTextLines::kSliceUnits);
    }
};

QTEST_MAIN(TestLongText)
#include "test_long_text.moc"
