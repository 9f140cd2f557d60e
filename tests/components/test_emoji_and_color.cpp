/*
 * Qt tests for the emoji sheet and the colour picker field. The emoji tests check the category
 * table, the tab labels per language, picking by tap and dismissing. Each one starts
 * showEmojiPicker through pickInto and then inspects the sheet on the page's overlay host while
 * the task is still waiting. The colour tests build ColorPickerField with a change callback, and
 * sometimes a clear callback and a no-colour flag. They find the selected swatch by sampling the
 * window's rendered pixels with ringed. ScreenFixture shows each widget and can set the language.
 */
#include "support/screen_fixture.h"
#include "widgets/color_picker_field.h"
#include "widgets/emoji_sheet.h"
#include "widgets/overlay_host.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include "support/qt_test.h"

#include <optional>

// Lets std::optional<QString>, the picker's result type, be used as a Qt metatype.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// done separates a picker that is still open from one that finished with no emoji, which emoji
// alone cannot show.
struct Picked {
    bool done = false;
    std::optional<QString> emoji;
};

// The tests read the overlay right after calling this, so they rely on the body running up to the
// co_await during the call. The rest runs when the sheet resolves, so out must still be alive by
// then.
QCoro::Task<> pickInto(QWidget* context, Picked& out) {
    QCoro::Task<std::optional<QString>> task = showEmojiPicker(context);
    out.emoji = co_await std::move(task);
    out.done = true;
}

// True when the swatch carries the white selection ring at its left edge.
bool ringed(QWidget* swatch) {
    // Read from the window's rendering, so that an unpainted pixel shows the page behind the swatch.
    QWidget* window = swatch->window();
    // The sample point (1, 13) is mapped into window coordinates, because the grab covers the
    // whole window.
    const QColor c = window->grab().toImage().pixelColor(swatch->mapTo(window, QPoint(1, 13)));
    // Only a near-white pixel counts as the ring: all three channels must be above 230.
    return c.red() > 230 && c.green() > 230 && c.blue() > 230;
}

// One flag per swatch, in swatches() order, so index 0 is the no-colour swatch when there is one.
QList<bool> rings(ColorPickerField& field) {
    QList<bool> out;
    for (QWidget* s : field.swatches()) out << ringed(s);
    return out;
}

}  // namespace

// Each test that opens an overlay builds its own ScreenFixture, so tests share no widgets.
class TestEmojiAndColor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- emoji sheet

    void theTableHoldsEachCategoryInOrder_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("selectorAt");  // 1-based positions followed by U+FE0F
        QTest::addColumn<QString>("first");
        QTest::newRow("smileys") << 0 << QStringLiteral("smileys") << 48 << QList<int>{} << QStringLiteral("😀");
        QTest::newRow("gestures") << 1 << QStringLiteral("gestures") << 30 << QList<int>{4, 13, 16, 28}
                                  << QStringLiteral("👍");
        QTest::newRow("hearts") << 2 << QStringLiteral("hearts") << 32 << QList<int>{1, 11, 20}
                                << QStringLiteral("❤\uFE0F");
        QTest::newRow("animals") << 3 << QStringLiteral("animals") << 32 << QList<int>{} << QStringLiteral("🐶");
        QTest::newRow("food") << 4 << QStringLiteral("food") << 32 << QList<int>{} << QStringLiteral("🍏");
        QTest::newRow("misc") << 5 << QStringLiteral("misc") << 32 << QList<int>{14, 18, 24, 25} << QStringLiteral("⚽");
    }
    void theTableHoldsEachCategoryInOrder() {
        QFETCH(QString, key);
        QFETCH(int, count);
        QFETCH(QList<int>, selectorAt);
        QFETCH(QString, first);
        const auto& table = EmojiSheet::categories();
        // There are exactly six categories, so the positions 0 to 5 in the data rows cover the
        // whole table.
        QCOMPARE(table.size(), std::size_t(6));
        QFETCH(int, position);
        const EmojiCategory& c = table[std::size_t(position)];
        QCOMPARE(c.key, key);
        QCOMPARE(int(c.emoji.size()), count);
        QCOMPARE(c.emoji.front(), first);
        QList<int> withSelector;
        // Each emoji must be one code point, or one followed by U+FE0F. For gestures, positions 4,
        // 13, 16 and 28 are the only ones with a selector.
        for (int i = 0; i < count; ++i) {
            const QList<uint> cps = c.emoji[std::size_t(i)].toUcs4();
            // On failure, the offending emoji is printed as the message.
            QVERIFY2(cps.size() == 1 || (cps.size() == 2 && cps[1] == 0xFE0F), qPrintable(c.emoji[std::size_t(i)]));
            if (cps.size() == 2) withSelector << i + 1;
        }
        QCOMPARE(withSelector, selectorAt);
    }

    void tabLabelsComeFromTheLanguage() {
        ScreenFixture f(QStringLiteral("pl"));
        auto* page = f.show(new QWidget);
        Picked out;
        pickInto(page, out);
        auto* sheet = qobject_cast<EmojiSheet*>(OverlayHost::of(page)->topContent());
        QVERIFY(sheet);
        QStringList labels;
        for (int i = 0; i < sheet->tabBar()->count(); ++i) labels << sheet->tabBar()->tabText(i);
        QCOMPARE(labels, (QStringList{"Buźki", "Gesty", "Serca", "Zwierzęta", "Jedzenie", "Różne"}));
        QCOMPARE(sheet->tabBar()->currentIndex(), 0);
        // Any key but the five named ones is "other".
        QCOMPARE(EmojiSheet::_categoryLabel(QStringLiteral("flags"), f.l()), QStringLiteral("Różne"));
        // Saves a screenshot of the open sheet under the Polish labels.
        f.grab(nullptr, "emoji-sheet.png");
        // Closing the top overlay resolves the picker with no emoji, so the coroutine finishes and
        // sets done.
        OverlayHost::of(page)->closeTop();
        QVERIFY(out.done);
    }

    void aTappedCellIsTheResult() {
        ScreenFixture f;
        auto* page = f.show(new QWidget);
        Picked out;
        pickInto(page, out);
        auto* host = OverlayHost::of(page);
        auto* sheet = qobject_cast<EmojiSheet*>(host->topContent());
        QVERIFY(sheet);
        // Switches to the gestures tab, then processes events so that its cells are laid out
        // before they are measured.
        sheet->tabBar()->setCurrentIndex(1);
        QCoreApplication::processEvents();
        const QList<QWidget*> cells = sheet->cells(1);
        // The 30 cells match the gestures count in the table.
        QCOMPARE(cells.size(), 30);
        // Eight square cells a row.
        QVERIFY(cells[0]->width() > 0);
        QCOMPARE(cells[0]->width(), cells[0]->height());
        QCOMPARE(cells[7]->y(), cells[0]->y());
        QVERIFY(cells[8]->y() > cells[0]->y());
        QCOMPARE(cells[8]->x(), cells[0]->x());
        QVERIFY(!out.done);
        QTest::mouseClick(cells[3], Qt::LeftButton);
        QVERIFY(out.done);
        QCOMPARE(out.emoji, std::optional<QString>(QStringLiteral("✌\uFE0F")));
        // A pick also closes the sheet, leaving the host with no overlays.
        QCOMPARE(host->count(), 0);
    }

    void dismissingYieldsNone_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("tap outside") << false;
    }
    void dismissingYieldsNone() {
        QFETCH(bool, escape);
        ScreenFixture f;
        auto* page = f.show(new QWidget);
        Picked out;
        pickInto(page, out);
        auto* host = OverlayHost::of(page);
        // Escape goes to the host itself. The other case clicks the host at (5, 5), the row named
        // tap outside.
        if (escape)
            QTest::keyClick(host, Qt::Key_Escape);
        else
            QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(out.done);
        // Dismissing finishes the task with an empty optional, unlike a pick.
        QVERIFY(!out.emoji);
    }

    // ---- colour picker

    void noneSwatchOnlyWithOnClear() {
        bool cleared = false;
        // With no clear callback there are 24 preset swatches. Adding one puts a 25th, noneSwatch,
        // at the front.
        ColorPickerField without(QStringLiteral("Role"), QColor(0xFF5865F2u), [](QColor) {});
        ColorPickerField with(
            QStringLiteral("End"), QColor(0xFF5865F2u), [](QColor) {}, [&] { cleared = true; }, true);
        QCOMPARE(without.swatches().size(), 24);
        QCOMPARE(with.swatches().size(), 25);
        QCOMPARE(with.swatches().front()->objectName(), QStringLiteral("noneSwatch"));
        with.show();
        QTest::mouseClick(with.swatches().front(), Qt::LeftButton);
        QVERIFY(cleared);
    }

    void theRingMarksTheExactValue_data() {
        QTest::addColumn<QRgb>("value");
        QTest::addColumn<bool>("isNone");
        QTest::addColumn<int>("ringAt");  // index among the 25 swatches, -1 for none
        // These indices count the no-colour swatch as 0, so index 3 is the third preset.
        QTest::newRow("a preset") << QRgb(0xFFEB459E) << false << 3;
        QTest::newRow("plain black, the last") << QRgb(0xFF000000) << false << 24;
        // The no-colour flag takes the ring even when the value equals a preset.
        QTest::newRow("no colour wins over a matching value") << QRgb(0xFFEB459E) << true << 0;
        // Matching compares the full RGBA value, so the preset's RGB with alpha 0 or 0x80 rings
        // nothing.
        QTest::newRow("24-bit number as a colour") << QRgb(0x00EB459E) << false << -1;
        QTest::newRow("same colour, half alpha") << QRgb(0x80EB459E) << false << -1;
        QTest::newRow("not a preset") << QRgb(0xFF123456) << false << -1;
    }
    void theRingMarksTheExactValue() {
        QFETCH(QRgb, value);
        QFETCH(bool, isNone);
        QFETCH(int, ringAt);
        ScreenFixture f;
        auto* field = f.show(new ColorPickerField(
            QStringLiteral("Gradient end"), QColor::fromRgba(value), [](QColor) {}, [] {}, isNone));
        // All false except ringAt. A ringAt of -1 expects no ring at all.
        QList<bool> expected(25, false);
        if (ringAt >= 0) expected[ringAt] = true;
        QCOMPARE(rings(*field), expected);
    }

    void tappingAPresetReportsItAndTheCallerMovesTheRing() {
        ScreenFixture f;
        QList<QColor> changes;
        ColorPickerField* field = nullptr;
        // field is declared before the callback so the lambda can call setValue on it. The field
        // does not move the ring by itself; the caller does.
        field = f.show(new ColorPickerField(QStringLiteral("Avatar"), QColor(0xFF5865F2u), [&](QColor c) {
            changes << c;
            field->setValue(c);
        }));
        // In a 24-swatch field, index 8 is the preset 0xFFED4245.
        QTest::mouseClick(field->swatches()[8], Qt::LeftButton);
        QCOMPARE(changes, QList<QColor>{QColor(0xFFED4245u)});
        QVERIFY(ringed(field->swatches()[8]));
        QVERIFY(!ringed(field->swatches()[0]));
        // hsv() follows the value set by the callback.
        QCOMPARE(field->hsv().toColor().rgba(), 0xFFED4245u);
    }

    void theCustomPanelEditsOneComponentKeepingAlpha() {
        ScreenFixture f;
        QList<QColor> changes;
        auto* field = f.show(new ColorPickerField(QStringLiteral("Avatar"), QColor::fromRgba(0x805865F2u),
                                                  [&](QColor c) { changes << c; }));
        auto* panel = field->findChild<QWidget*>(QStringLiteral("colorPickerPanel"));
        // The custom panel starts hidden and opens only through the colorPickerCustom button.
        QVERIFY(!panel->isVisible());
        QTest::mouseClick(field->findChild<QPushButton*>(QStringLiteral("colorPickerCustom")), Qt::LeftButton);
        QVERIFY(field->customOpen());
        QVERIFY(panel->isVisible());
        QVERIFY(changes.isEmpty());  // opening reports nothing
        f.grab(field, "color-picker-open.png");

        const auto before = field->hsv();
        // The hue slider runs from 0 to 1000 over 0 to 360 degrees, rounded. For example, hue 180
        // gives 500.
        QCOMPARE(field->slider(0)->value(), int(std::lround(before.hue / 360.0 * 1000)));
        // Slider 2 is the value component: 500 of 1000 gives 0.5, and hue and saturation stay as
        // they were.
        field->slider(2)->setValue(500);
        QCOMPARE(changes.size(), 1);
        // The starting alpha of 0x80 carries into the reported colour.
        QCOMPARE(changes[0].alpha(), 0x80);
        QCOMPARE(field->hsv().value, 0.5);
        QCOMPARE(field->hsv().hue, before.hue);
        QCOMPARE(field->hsv().saturation, before.saturation);
        field->slider(0)->setValue(1000);  // hue 360 is red again
        QCOMPARE(changes.size(), 2);
        // QColor reports the red of hue 360 as hue 0.
        QCOMPARE(changes[1].hue(), 0);

        // A later value from the caller leaves the panel's colour alone.
        const auto edited = field->hsv();
        field->setValue(QColor(0xFF57F287u));
        QCOMPARE(field->hsv().hue, edited.hue);
        // The value slider also keeps the edited position of 500.
        QCOMPARE(field->slider(2)->value(), 500);
        // The ring still follows the caller's value, 0xFF57F287, which is preset index 4.
        QVERIFY(ringed(field->swatches()[4]));
    }

    void slidersFromATransparentValueGiveOpaqueColours_data() {
        QTest::addColumn<QRgb>("start");
        QTest::addColumn<int>("alpha");
        // A start with alpha 0 reports opaque colours from the sliders, while a half alpha is
        // kept.
        QTest::newRow("alpha 0") << QRgb(0x0099AABB) << 255;
        QTest::newRow("alpha 0, black") << QRgb(0x00000000) << 255;
        QTest::newRow("half alpha kept") << QRgb(0x8099AABB) << 0x80;
    }
    void slidersFromATransparentValueGiveOpaqueColours() {
        QFETCH(QRgb, start);
        QFETCH(int, alpha);
        ScreenFixture f;
        QList<QColor> changes;
        auto* field = f.show(
            new ColorPickerField(QStringLiteral("Role"), QColor::fromRgba(start), [&](QColor c) { changes << c; }));
        QTest::mouseClick(field->findChild<QPushButton*>(QStringLiteral("colorPickerCustom")), Qt::LeftButton);
        // Two slider moves give exactly two change reports, one each.
        field->slider(1)->setValue(700);
        field->slider(2)->setValue(600);
        QCOMPARE(changes.size(), 2);
        for (const QColor& c : changes) QCOMPARE(c.alpha(), alpha);
        QCOMPARE(field->value().rgba(), start);  // the caller's value is not rewritten
    }

    void customTextFollowsTheLanguage() {
        ScreenFixture f(QStringLiteral("de"));
        auto* field = f.show(new ColorPickerField(QStringLiteral("Farbe"), QColor(0xFF5865F2u), [](QColor) {}));
        // In German, the custom button reads "Eigene".
        QCOMPARE(field->findChild<QPushButton*>(QStringLiteral("colorPickerCustom"))->text(), QStringLiteral("Eigene"));
    }
};

// Generates main for the test class. The moc include below is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestEmojiAndColor)
#include "test_emoji_and_color.moc"
