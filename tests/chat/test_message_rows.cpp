// The message row delegate's own work: the author's name in the header, and the geometry and text layout it keeps
// per row and width, which paint, hit tests and the toolbar's placement share.

#include "chat_fixture.h"
#include "screens/chat/message_list_model.h"
#include "screens/chat/message_row_delegate.h"
#include "widgets/emoji_text.h"

#include <QImage>
#include <QPainter>
#include <QSet>
#include <QStyleOptionViewItem>

#include <cmath>

using namespace chat_test;

class TestMessageRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The header names the author whole whenever the row has room for it; only a name wider than its place is cut.
    void authorNameIsCutOnlyWithoutRoom_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rowWidth");
        QTest::addColumn<bool>("whole");
        const QStringList names = {QStringLiteral("b"),
                                   QStringLiteral("bob"),
                                   QStringLiteral("Alice Wonderland"),
                                   QStringLiteral("Zoë Ångström"),
                                   QStringLiteral("Grzegorz Brzęczyszczykiewicz"),
                                   QStringLiteral("fiffi ffl"),
                                   QStringLiteral("WWWWWWWWWWWW"),
                                   QStringLiteral("iiiiiiiiiiii"),
                                   QStringLiteral("user 4217"),
                                   QStringLiteral("Ma.Ry-Jo_89")};
        for (const QString& name : names) {
            for (const int width : {360, 800}) {
                QTest::addRow("%s at %d", qPrintable(name), width) << name << width << true;
            }
        }
        QTest::newRow("a long name in a narrow row")
            << QStringLiteral("Bartholomew Featherstonehaugh-Cholmondeley") << 200 << false;
    }
    void authorNameIsCutOnlyWithoutRoom() {
        QFETCH(QString, name);
        QFETCH(int, rowWidth);
        QFETCH(bool, whole);
        ScreenFixture f;
        f.state.membersByServer[QStringLiteral("s1")] = {member("u2", name.toUtf8().constData())};
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({"m1|u2|hello|0"});
        MessageListModel model(f.state, QStringLiteral("c1"));
        MessageRowDelegate rows(f.state, model);
        rows.setRowWidth(rowWidth);
        const auto& g = rows.geometry(0);
        QVERIFY(!g.name.isNull());
        // What the row draws in the place it gave the name.
        const QString shown =
            chat_rows::shownAuthorName(name, g.name.width(), chat_rows::pixelFont(QFont(), 14, QFont::DemiBold));
        if (whole) {
            QCOMPARE(shown, name);
        } else {
            QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() < name.size(), qPrintable(shown));
        }
        // The time follows the name and stays inside the row.
        QVERIFY(g.time.left() > g.name.right());
        QVERIFY(g.time.right() < rowWidth);
    }

    // What lays a row's text out, and what reuses it: a pointer move (hit test, toolbar placement) and a repaint
    // lay nothing out; a new width, a changed row or a new style do, once.
    void textLayoutIsKeptPerRowAndWidth_data() {
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("layouts");
        QTest::newRow("hit tests and geometry") << "hits" << 0;
        QTest::newRow("repaints") << "paint" << 0;
        QTest::newRow("colours only") << "accent" << 0;
        QTest::newRow("another width") << "width" << 1;
        QTest::newRow("back to a width seen before") << "widthBack" << 2;
        QTest::newRow("the row changed") << "edit" << 1;
        QTest::newRow("density") << "density" << 1;
    }
    void textLayoutIsKeptPerRowAndWidth() {
        QFETCH(QString, after);
        QFETCH(int, layouts);
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.membersByServer[QStringLiteral("s1")] = {member("u2", "bob")};
        QString longText;
        // Long, but laid out whole (a longer one has its lines found in slices; its own suite covers that).
        while (longText.size() < 4000) longText += QStringLiteral("a long message that wraps over many lines ");
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({QStringLiteral("m1|u2|%1|0").arg(longText)});
        MessageListModel model(f.state, QStringLiteral("c1"));
        MessageRowDelegate rows(f.state, model);
        rows.setRowWidth(600);
        const int height = rows.measure(0);
        const int before = rows.textLayoutsBuilt();

        QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
        auto paint = [&] {
            QPainter p(&image);
            QStyleOptionViewItem option;
            option.rect = QRect(0, -200, 600, height);
            rows.paint(&p, option, model.index(0));
        };
        if (after == u"hits") {
            for (int x = 0; x < 600; x += 7) {
                (void)rows.hitTest(0, QPoint(x, x % 300));
                (void)rows.geometry(0).contentTop;
            }
        } else if (after == u"paint") {
            for (int i = 0; i < 5; ++i) paint();
        } else if (after == u"accent") {
            QVERIFY(!rows.setStyle(f.theme.tokens().copyWith({.accent = 0xFF00C2FF}), QFont()));
            paint();
        } else if (after == u"width" || after == u"widthBack") {
            rows.setRowWidth(500);
            QVERIFY(rows.measure(0) > height);
            paint();
            if (after == u"widthBack") {
                rows.setRowWidth(600);
                QCOMPARE(rows.measure(0), height);
                paint();
            }
        } else if (after == u"edit") {
            f.state.messagesByChannel[QStringLiteral("c1")].replaceAt(0, message(QStringLiteral("m1|u2|short now|0")));
            f.state.notifyListeners();
            QVERIFY(rows.measure(0) < height);
            paint();
        } else if (after == u"density") {
            QVERIFY(rows.setStyle(f.theme.tokens().copyWith({.messageDensity = 1.3}), QFont()));
            QVERIFY(rows.measure(0) > height);
            paint();
        }
        QCOMPARE(rows.textLayoutsBuilt() - before, layouts);
    }

    // A message with thousands of reactions never seen before: a turn measures a few new emoji and a frame draws a
    // few new pictures on the UI thread, the others stand in until the pool has measured and drawn them; in the end
    // every chip has its measured width and every chip in view its picture.
    void newReactionEmojiAreTakenAFewAtATime() {
        constexpr int kDistinct = 3000;
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.membersByServer[QStringLiteral("s1")] = {member("u2", "bob")};
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({"m1|u2|hello|0"});
        // Labels of one length and many widths, so a width that stands in for another shows.
        const QString letters = QStringLiteral("ilWmMj");
        f.state.messagesByChannel[QStringLiteral("c1")].changeReactions(0, [&](Reactions& reactions) {
            for (int i = 0; i < kDistinct; ++i)
                reactions[letters.at(i % letters.size()) + QStringLiteral("%1").arg(i, 4, 10, QChar(u'0'))].insert(
                    QStringLiteral("u3"));
        });
        MessageListModel model(f.state, QStringLiteral("c1"));
        MessageRowDelegate rows(f.state, model);
        rows.setRowWidth(600);

        // A share is a few emoji: each costs up to a millisecond the first time.
        QVERIFY(MessageRowDelegate::kNewEmojiWidthsPerTurn <= 8 && MessageRowDelegate::kNewEmojiPicturesPerFrame <= 8);
        // The first layout measures a turn's share.
        QCOMPARE(rows.geometry(0).chips.size(), std::size_t(kDistinct));
        QVERIFY2(rows.emojiWidthsMeasured() <= MessageRowDelegate::kNewEmojiWidthsPerTurn,
                 qPrintable(QString::number(rows.emojiWidthsMeasured())));
        QVERIFY(rows.emojiPending());

        QImage image(600, 300, QImage::Format_ARGB32_Premultiplied);
        const QRect shown = image.rect();
        auto paint = [&] {
            image.fill(Qt::black);
            QPainter p(&image);
            // The part of the row in view.
            p.setClipRect(shown);
            QStyleOptionViewItem option;
            option.rect = QRect(0, 0, 600, rows.measure(0));
            rows.paint(&p, option, model.index(0));
        };
        // Painting in frames: none draws more than a frame's share of pictures, nor measures more than a turn's, on
        // the UI thread; the pool does the rest.
        int paints = 0, mostPictures = 0, mostWidths = 0;
        auto frame = [&] {
            const int pictures = rows.emojiPicturesDrawnHere(), widths = rows.emojiWidthsMeasuredHere();
            paint();
            ++paints;
            mostPictures = std::max(mostPictures, rows.emojiPicturesDrawnHere() - pictures);
            mostWidths = std::max(mostWidths, rows.emojiWidthsMeasuredHere() - widths);
            return !rows.emojiPending();
        };
        QTRY_VERIFY_WITH_TIMEOUT(frame(), 60000);
        QVERIFY2(mostPictures <= MessageRowDelegate::kNewEmojiPicturesPerFrame,
                 qPrintable(QString::number(mostPictures)));
        QVERIFY2(mostWidths <= MessageRowDelegate::kNewEmojiWidthsPerTurn, qPrintable(QString::number(mostWidths)));
        QVERIFY(paints > 1);
        QCOMPARE(rows.emojiWidthsMeasured(), kDistinct);

        // The geometry the frames left is the one of every width measured: each chip as wide as its label with the
        // same padding, and laid out again from the kept widths it does not move.
        const auto settled = rows.geometry(0);
        const QFont chipFont = chat_rows::pixelFont(QFont(), 12);
        std::optional<int> padding;
        for (const auto& [emoji, rect] : settled.chips) {
            const int label = std::max(1, int(std::ceil(emoji_text::lineWidth(emoji, chipFont))));
            if (!padding) padding = rect.width() - label;
            QCOMPARE(rect.width() - label, *padding);
        }
        rows.forget(0);
        const auto& again = rows.geometry(0);
        QCOMPARE(rows.emojiWidthsMeasured(), kDistinct);
        QCOMPARE(again.height, settled.height);
        QCOMPARE(again.chips, settled.chips);

        // Every chip in view has its picture: ink where its label is, not the bare pill.
        paint();
        int inView = 0;
        for (const auto& [emoji, rect] : settled.chips) {
            if (!rect.intersects(shown)) continue;
            ++inView;
            const QRect label =
                QRect(rect.left() + 8, rect.top() + 3, rect.width() - *padding, rect.height() - 6).intersected(shown);
            QSet<QRgb> colours;
            for (int y = label.top(); y <= label.bottom(); ++y)
                for (int x = label.left(); x <= label.right(); ++x) colours.insert(image.pixel(x, y));
            QVERIFY2(colours.size() > 1, qPrintable(emoji));
        }
        QVERIFY(inView > 50);
        // Pictures were drawn for the chips in view alone, some of them where chips stood before their widths came.
        QVERIFY2(rows.emojiPicturesDrawn() >= inView && rows.emojiPicturesDrawn() < 2 * inView,
                 qPrintable(QString::number(rows.emojiPicturesDrawn())));
    }

    // A row laid out again after its chips changed places only the chips from the first one changed up to the first
    // line that starts as it did, and puts every chip where a layout of the whole row puts it.
    void chipsAreLaidOutAgainFromTheFirstChange_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("bubble");
        for (const bool bubble : {false, true}) {
            const char* style = bubble ? "bubble" : "flat";
            QTest::addRow("widths arriving, %s", style) << "widths" << bubble;
            QTest::addRow("a reaction added in the middle, %s", style) << "add" << bubble;
            QTest::addRow("a reaction removed in the middle, %s", style) << "remove" << bubble;
            QTest::addRow("a count growing a digit, %s", style) << "count" << bubble;
            QTest::addRow("a reaction added at the end, %s", style) << "append" << bubble;
        }
    }
    void chipsAreLaidOutAgainFromTheFirstChange() {
        QFETCH(QString, change);
        QFETCH(bool, bubble);
        constexpr int kChips = 1500;
        // More than a line of chips: what a layout may place again before the first chip changed.
        constexpr int kLine = 30;
        int most = 0;
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.membersByServer[QStringLiteral("s1")] = {member("u2", "bob")};
        f.state.messagesByChannel[QStringLiteral("c1")] =
            messages({QStringLiteral("m1|%1|hello|0").arg(bubble ? QStringLiteral("u1") : QStringLiteral("u2"))});
        // Labels of one length and many widths, so lines end at different chips.
        const QString letters = QStringLiteral("ilWmMj");
        auto label = [&](int i) {
            return letters.at(i % letters.size()) + QStringLiteral("%1").arg(i, 4, 10, QChar(u'0'));
        };
        constexpr int kMiddle = kChips / 2;
        ChannelTimeline& timeline = f.state.messagesByChannel[QStringLiteral("c1")];
        timeline.changeReactions(0, [&](Reactions& reactions) {
            for (int i = 0; i < kChips; ++i) reactions[label(i)].insert(QStringLiteral("u3"));
            // Nine users: the tenth makes its count a digit wider.
            for (int u = 4; u < 12; ++u) reactions[label(kMiddle)].insert(QStringLiteral("u%1").arg(u));
        });
        MessageListModel model(f.state, QStringLiteral("c1"));
        MessageRowDelegate rows(f.state, model);
        rows.setRowWidth(600);
        if (bubble) rows.setStyle(f.theme.tokens().copyWith({.bubbleStyle = true}), QFont());
        QCOMPARE(rows.geometry(0).bubble, bubble);

        // The first layout places every chip, most with widths standing in; then the widths come in frames, in the
        // order of the chips, and each layout after looks up the chips whose widths came (and a few the UI thread
        // measured), and places the chips from the line of the first of them on: none of those before.
        QCOMPARE(rows.geometry(0).chips.size(), std::size_t(kChips));
        QVERIFY(rows.emojiPending());
        int layouts = 0, measured = rows.emojiWidthsMeasured();
        auto frame = [&] {
            const int placed = rows.chipsPlaced(), lookedUp = rows.chipsLookedUp();
            (void)rows.geometry(0);
            if (rows.chipsPlaced() > placed) {
                ++layouts;
                const int came = rows.emojiWidthsMeasured() - measured;
                if (rows.chipsLookedUp() - lookedUp > came + kLine)
                    qWarning() << "looked up" << rows.chipsLookedUp() - lookedUp << "for" << came << "widths";
                if (rows.chipsPlaced() - placed > kChips - measured + kLine)
                    qWarning() << "placed" << rows.chipsPlaced() - placed << "with" << measured << "settled";
                most = std::max(
                    {most, rows.chipsLookedUp() - lookedUp - came, rows.chipsPlaced() - placed - (kChips - measured)});
                measured = rows.emojiWidthsMeasured();
            }
            return !rows.emojiPending();
        };
        QTRY_VERIFY_WITH_TIMEOUT(frame(), 60000);
        QCOMPARE(rows.emojiWidthsMeasured(), kChips);
        QVERIFY(layouts > 1);
        QVERIFY2(most <= kLine, qPrintable(QString::number(most)));

        // What a layout of the whole row gives, from the same widths; it is then the row's layout.
        auto compareWithWhole = [&] {
            const auto kept = rows.geometry(0);
            rows.forgetAll();
            const auto& whole = rows.geometry(0);
            QCOMPARE(kept.height, whole.height);
            QCOMPARE(kept.chips, whole.chips);
            // The pointer finds each chip where it is drawn.
            for (std::size_t k = 0; k < whole.chips.size(); k += 97) {
                const auto& [emoji, rect] = whole.chips[k];
                QCOMPARE(rows.hitTest(0, rect.center()).emoji, emoji);
            }
        };
        compareWithWhole();
        if (QTest::currentTestFailed()) return;
        if (change == u"widths") return;

        const int placed = rows.chipsPlaced(), lookedUp = rows.chipsLookedUp();
        const int height = rows.measure(0);
        timeline.changeReactions(0, [&](Reactions& reactions) {
            if (change == u"add") {
                reactions.insert_at_position(reactions.nth(kMiddle), {QStringLiteral("W9999"), {QStringLiteral("u3")}});
            } else if (change == u"remove") {
                reactions.erase(reactions.nth(kMiddle));
            } else if (change == u"count") {
                reactions[label(kMiddle)].insert(QStringLiteral("u12"));
            } else if (change == u"append") {
                reactions[QStringLiteral("W9999")].insert(QStringLiteral("u3"));
            }
        });
        QVERIFY(!rows.isMeasured(0));
        QVERIFY(rows.measure(0) >= height - 40 && rows.measure(0) <= height + 40);
        // The chip changed, looked up; the chips from its line on, placed (the lines after a reaction added at the
        // end, none).
        const int first = change == u"append" ? kChips : kMiddle;
        QCOMPARE(rows.chipsLookedUp() - lookedUp, change == u"remove" ? 0 : 1);
        const int now = rows.chipsPlaced() - placed;
        QVERIFY2(now > 0 && now <= kChips + 1 - first + kLine, qPrintable(QString::number(now)));
        QVERIFY(!rows.emojiPending());
        compareWithWhole();
        if (QTest::currentTestFailed()) return;
    }

    // Many rows painted in turn: the layouts kept stay bounded, and a row painted again after its layout was let go
    // is drawn as before.
    void keptLayoutsStayBounded() {
        ScreenFixture f;
        f.state.membersByServer[QStringLiteral("s1")] = {member("u2", "bob")};
        QStringList descriptions;
        for (int i = 0; i < 1000; ++i)
            descriptions << QStringLiteral("m%1|u2|message number %1|%2").arg(i).arg(i * 600);
        f.state.messagesByChannel[QStringLiteral("c1")] = messages(descriptions);
        MessageListModel model(f.state, QStringLiteral("c1"));
        MessageRowDelegate rows(f.state, model);
        rows.setRowWidth(600);
        QImage image(600, 100, QImage::Format_ARGB32_Premultiplied);
        auto paint = [&](int row) {
            image.fill(Qt::black);
            QPainter p(&image);
            QStyleOptionViewItem option;
            option.rect = QRect(0, 0, 600, rows.measure(row));
            rows.paint(&p, option, model.index(row));
        };
        paint(0);
        const QImage first = image.copy();
        for (int row = 1; row < 1000; ++row) paint(row);
        const int built = rows.textLayoutsBuilt();
        paint(0);
        QCOMPARE(rows.textLayoutsBuilt(), built + 1);  // let go, laid out again
        QCOMPARE(image, first);
        paint(999);
        QCOMPARE(rows.textLayoutsBuilt(), built + 1);  // still kept
    }
};

QTEST_MAIN(TestMessageRows)
#include "test_message_rows.moc"
