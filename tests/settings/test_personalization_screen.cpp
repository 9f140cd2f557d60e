/*
 * Drives the personalization settings screen through its accessors and simulated taps, key presses
 * and wheel events. After each action it checks the tokens held by the fixture's theme, the marks
 * the screen draws, bottom messages and the requests the scripted service recorded. The helpers in
 * the anonymous namespace read those marks: selected gradient tiles, ringed accent swatches and
 * checked font chips. Each test builds a fresh ScreenFixture and may apply a starting theme or set
 * a user before showing the screen, because the screen reads both when it opens. Each data-driven
 * test pairs a `_data` slot with the slot of the same name, as QtTest requires.
 */
#include "screens/settings/gradient_tile.h"
#include "screens/settings/personalization_screen.h"
#include "screens/settings/theme_presets.h"
#include "screens/settings/theme_slider.h"
#include "settings_test_support.h"
#include "support/await_task.h"
#include "widgets/accent_swatch.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include "support/qt_test.h"

using namespace settings_test;

namespace {

// Searches the free tiles first and then the premium ones, and returns the first tile whose preset
// name matches exactly. Returns nullptr when no tile has that name.
GradientTile* tile(PersonalizationScreen* s, const QString& name) {
    for (auto* t : s->freeTiles())
        if (t->preset().name == name) return t;
    for (auto* t : s->premiumTiles())
        if (t->preset().name == name) return t;
    return nullptr;
}

// Lists selected tiles in free-then-premium order. Comparing the result against a one-element list
// therefore also proves that no other tile is marked.
QStringList marked(PersonalizationScreen* s) {
    QStringList out;
    for (auto* t : s->freeTiles())
        if (t->isSelected()) out << t->preset().name;
    for (auto* t : s->premiumTiles())
        if (t->isSelected()) out << t->preset().name;
    return out;
}

// Returns the colours of every swatch that draws the selection ring, so an empty list means the
// accent matches no swatch.
QList<Argb> ringed(PersonalizationScreen* s) {
    QList<Argb> out;
    for (auto* w : s->swatches())
        if (w->isSelected()) out << w->colour();
    return out;
}

// Returns the text of every checked font chip. The tests compare it to at most one name, so a
// second checked chip would fail them.
QStringList checkedFonts(PersonalizationScreen* s) {
    QStringList out;
    for (auto* c : s->fontChips())
        if (c->isChecked()) out << c->text();
    return out;
}

// Focus comes first so the key clicks reach the slider. Each Right arrow is one step, and callers
// check only the direction and bounds of the resulting token, not exact values.
void moveSlider(ThemeSlider* slider, int steps) {
    slider->setFocus();
    for (int i = 0; i < steps; ++i) QTest::keyClick(slider, Qt::Key_Right);
}

}  // namespace

class TestPersonalizationScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Tapping a tile applies its preset exactly, so the tokens equal the first free gradient. A
    // later slider move changes only cornerRadius from 14.0 and keeps the preset's name and rail
    // gradient. The tile therefore stays marked.
    void gradientTileAppliesItsThemeAndStaysMarked() {
        ScreenFixture f;
        auto* s = f.show(new PersonalizationScreen(f.context));
        QVERIFY(marked(s).isEmpty());
        tap(tile(s, QStringLiteral("Midnight Aurora")));
        QCOMPARE(f.theme.tokens(), theme_presets::freeGradients().front());
        QCOMPARE(marked(s), QStringList{QStringLiteral("Midnight Aurora")});

        moveSlider(s->cornerRadiusSlider(), 3);
        QVERIFY(f.theme.tokens().cornerRadius > 14.0);
        QCOMPARE(f.theme.tokens().name, QStringLiteral("Midnight Aurora"));
        QCOMPARE(*f.theme.tokens().railGradient, (std::vector<Argb>{0xFF2E0F5F, 0xFF0F3D5F}));
        QCOMPARE(marked(s), QStringList{QStringLiteral("Midnight Aurora")});
        // Each step was applied; the account sees one save once the movement ends.
        QCOMPARE(s->draft(), f.theme.tokens());
        // Slider steps reach the theme at once, but the account save is only queued, which
        // pendingSave reports.
        QVERIFY(f.theme.pendingSave());
    }

    void presetButtonsReplaceEveryToken() {
        ScreenFixture f;
        // Starts from the fourth free gradient with a wallpaper so the open screen can show that
        // URL in its field.
        ThemeTokens start = theme_presets::freeGradients().at(3);
        start.wallpaperUrl = QStringLiteral("https://example.test/w.png");
        awaitTask(f.theme.apply(start));
        auto* s = f.show(new PersonalizationScreen(f.context));
        QCOMPARE(s->wallpaperField()->text(), QStringLiteral("https://example.test/w.png"));
        // The light and dark buttons replace the whole token set, wallpaper included. The final
        // dark preset matches no gradient tile, so nothing stays marked.
        tap(s->lightPresetButton());
        QCOMPARE(f.theme.tokens(), ThemeTokens::lightPreset());
        tap(s->darkPresetButton());
        QCOMPARE(f.theme.tokens(), ThemeTokens::darkPreset());
        QVERIFY(marked(s).isEmpty());
    }

    // Three rows: signed out, signed in without the premium flag, and signed in with it.
    void premiumTilesFollowTheFlag_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("premium");
        QTest::newRow("signed out") << false << false;
        QTest::newRow("no flag") << true << false;
        QTest::newRow("premium") << true << true;
    }
    // Free tiles are never locked, and premium tiles are locked exactly when the user lacks the
    // flag. Tapping a locked tile leaves the tokens as they were and shows the upsell line. With
    // the flag, the tap applies the last premium gradient and shows no message.
    void premiumTilesFollowTheFlag() {
        QFETCH(bool, signedIn);
        QFETCH(bool, premium);
        ScreenFixture f;
        if (signedIn) f.state.currentUser = user(std::nullopt, premium);
        auto* s = f.show(new PersonalizationScreen(f.context));
        for (auto* t : s->freeTiles()) QVERIFY(!t->isLocked());
        for (auto* t : s->premiumTiles()) QCOMPARE(t->isLocked(), !premium);

        const ThemeTokens before = f.theme.tokens();
        tap(tile(s, QStringLiteral("Royal Velvet")));
        if (premium) {
            QCOMPARE(f.theme.tokens(), theme_presets::premiumGradients().back());
            QCOMPARE(bottomMessage(f), QString());
            return;
        }
        QCOMPARE(f.theme.tokens(), before);
        QCOMPARE(bottomMessage(f), QStringLiteral("This gradient is part of QALMORA+"));

        // The own profile reloaded with the flag set unlocks the strip on the open page.
        f.state.currentUser = user(std::nullopt, true);
        // The screen re-reads the user only when the state notifies its listeners; the next checks
        // show the lock lifted on the page already open.
        f.state.notifyListeners();
        for (auto* t : s->premiumTiles()) QVERIFY(!t->isLocked());
        tap(tile(s, QStringLiteral("Royal Velvet")));
        QCOMPARE(f.theme.tokens().name, QStringLiteral("Royal Velvet"));
    }

    // A premium preset applied before the page opens is marked even though its tile is locked for
    // this user. Marking follows the applied tokens, not the entitlement.
    void premiumThemeFromTheAccountIsMarkedAndLocked() {
        ScreenFixture f;
        f.state.currentUser = user();
        awaitTask(f.theme.apply(theme_presets::premiumGradients().at(1)));
        auto* s = f.show(new PersonalizationScreen(f.context));
        GradientTile* amethyst = tile(s, QStringLiteral("Amethyst Dream"));
        QVERIFY(amethyst->isSelected());
        QVERIFY(amethyst->isLocked());
    }

    void accentRingFollowsTheDraft() {
        ScreenFixture f;
        auto* s = f.show(new PersonalizationScreen(f.context));
        // The Cyber Neon accent matches no swatch, so no ring shows until a swatch is tapped.
        tap(tile(s, QStringLiteral("Cyber Neon")));
        QVERIFY(ringed(s).isEmpty());
        // Swatches are found by an object name made of "swatch-" and the colour as eight
        // upper-case hex digits.
        AccentSwatch* cyan = s->findChild<AccentSwatch*>(QStringLiteral("swatch-FF00C2FF"));
        tap(cyan);
        QCOMPARE(ringed(s), QList<Argb>{0xFF00C2FF});
        QCOMPARE(f.theme.tokens().accent, Argb(0xFF00C2FF));
        // Only the accent changed: the gradient theme's name and backgrounds stay.
        QCOMPARE(f.theme.tokens().name, QStringLiteral("Cyber Neon"));
        QCOMPARE(f.theme.tokens().background2, Argb(0xFF15102B));
    }

    // Each control edits only its own token. Two density steps move messageDensity from 1.0 into
    // the range (1.0, 1.1), and one opacity step raises wallpaperOpacity above 0.15. The bubble
    // switch starts on, so one tap turns bubbleStyle off.
    void layoutControlsEditTheirToken() {
        ScreenFixture f;
        auto* s = f.show(new PersonalizationScreen(f.context));
        moveSlider(s->densitySlider(), 2);
        QVERIFY(f.theme.tokens().messageDensity > 1.0);
        QVERIFY(f.theme.tokens().messageDensity < 1.1);
        moveSlider(s->opacitySlider(), 1);
        QVERIFY(f.theme.tokens().wallpaperOpacity > 0.15);
        tap(s->bubbleSwitch());
        QCOMPARE(f.theme.tokens().bubbleStyle, false);
        QVERIFY(!s->bubbleSwitch()->isChecked());
        // Nothing else moved.
        QCOMPARE(f.theme.tokens().cornerRadius, 14.0);
        // The untouched tokens still equal the dark preset, which is the theme the fixture starts
        // with when nothing is applied.
        QCOMPARE(f.theme.tokens().accent, ThemeTokens::darkPreset().accent);
    }

    // Chips match the stored family exactly and case-sensitively. "inter" therefore checks no
    // chip, and a family without a chip leaves all of them unchecked.
    void fontChips_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("markedAtOpen");
        QTest::newRow("Roboto from the account") << "Roboto" << QStringList{QStringLiteral("Roboto")};
        QTest::newRow("a family without a chip") << "Comic Neue" << QStringList{};
        QTest::newRow("case differs") << "inter" << QStringList{};
    }
    // The Poppins chip is found by an object name equal to its family. A second tap must not
    // toggle it off.
    void fontChips() {
        QFETCH(QString, stored);
        QFETCH(QStringList, markedAtOpen);
        ScreenFixture f;
        ThemeTokens start = ThemeTokens::darkPreset();
        start.fontFamily = stored;
        awaitTask(f.theme.apply(start));
        auto* s = f.show(new PersonalizationScreen(f.context));
        QCOMPARE(checkedFonts(s), markedAtOpen);
        QPushButton* poppins = s->findChild<QPushButton*>(QStringLiteral("Poppins"));
        tap(poppins);
        QCOMPARE(f.theme.tokens().fontFamily, QStringLiteral("Poppins"));
        QCOMPARE(checkedFonts(s), QStringList{QStringLiteral("Poppins")});
        // Tapping the selected chip applies the same family again and keeps it marked.
        tap(poppins);
        QCOMPARE(checkedFonts(s), QStringList{QStringLiteral("Poppins")});
        QCOMPARE(f.theme.tokens().fontFamily, QStringLiteral("Poppins"));
    }

    // The typed text is trimmed before it is stored. Text that is empty or only spaces stores no
    // wallpaper (nullopt) instead of an empty string.
    void wallpaperIsTakenOnSubmit_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("trimmed") << "  https://example.test/w.png  "
                                 << std::optional<QString>(QStringLiteral("https://example.test/w.png"));
        QTest::newRow("empty removes") << "" << std::optional<QString>();
        QTest::newRow("blank removes") << "    " << std::optional<QString>();
    }
    // The field is cleared with select-all and Backspace, then typed into. Only Return commits the
    // text, and the final comparison shows that wallpaperUrl is the only token that changes.
    void wallpaperIsTakenOnSubmit() {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, stored);
        ScreenFixture f;
        ThemeTokens start = ThemeTokens::darkPreset();
        start.wallpaperUrl = QStringLiteral("https://example.test/old.png");
        awaitTask(f.theme.apply(start));
        auto* s = f.show(new PersonalizationScreen(f.context));
        QLineEdit* field = s->wallpaperField();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        // Typing alone changes nothing.
        QCOMPARE(f.theme.tokens().wallpaperUrl, start.wallpaperUrl);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(f.theme.tokens().wallpaperUrl, stored);
        ThemeTokens expected = start;
        expected.wallpaperUrl = stored;
        QCOMPARE(f.theme.tokens(), expected);
    }

    // Three rows: the service creates the theme (201), refuses it (500), or drops the connection.
    void saveToAccount_data() {
        QTest::addColumn<scripted::Reply>("reply");
        QTest::addColumn<bool>("saved");
        QTest::newRow("saved") << scripted::Reply::json(201, {{"id", "t1"}}) << true;
        QTest::newRow("refused") << scripted::Reply::error(500, QStringLiteral("internal")) << false;
        QTest::newRow("unreachable") << scripted::Reply::dropped() << false;
    }
    // Each press of Save posts the current preset's name and its tokens as JSON. On success the
    // theme's preset list grows by one per press and ends with the applied tokens. On failure the
    // list stays the same and no message shows.
    void saveToAccount() {
        QFETCH(scripted::Reply, reply);
        QFETCH(bool, saved);
        ScreenFixture f;
        f.service.reply("POST", "/themes", reply);
        auto* s = f.show(new PersonalizationScreen(f.context));
        tap(tile(s, QStringLiteral("Deep Ocean")));
        const std::size_t presets = f.theme.presets().size();
        // Counts the recorded POSTs to /themes. The wait after each press polls it because
        // requests leave asynchronously.
        auto sent = [&f] { return int(f.service.requestsTo("POST", "/themes").size()); };
        for (int press = 1; press <= 2; ++press) {
            const int before = sent();
            tap(s->saveButton());
            QTRY_VERIFY(sent() > before);
            const Json body = f.service.requestsTo("POST", "/themes").back().json();
            QCOMPARE(body, Json({{"name", "Deep Ocean"}, {"tokens", theme_presets::freeGradients().back().toJson()}}));
            if (saved) {
                // Once per press, duplicates included.
                QTRY_COMPARE(f.theme.presets().size(), presets + press);
                QCOMPARE(f.theme.presets().back(), theme_presets::freeGradients().back());
                QCOMPARE(bottomMessage(f), QStringLiteral("Theme saved to your account"));
            }
        }
        if (!saved) {
            // Gives a late reply 50 ms to arrive before checking that nothing was added.
            QTest::qWait(50);
            QCOMPARE(f.theme.presets().size(), presets);
            QCOMPARE(bottomMessage(f), QString());
        }
        // One request per press: the screen does not try again. A connection dropped before any reply is the one
        // case with a second copy, which the network layer resends once on its own.
        const int total = sent();
        // Two presses give exactly 2 requests when a reply comes. With a dropped connection each
        // press may be resent once, so the total falls between 2 and 4.
        QVERIFY2(reply.drop ? total >= 2 && total <= 4 : total == 2, qPrintable(QString::number(total)));
        QCOMPARE(f.theme.tokens(), theme_presets::freeGradients().back());
    }

    // A wheel turn over a slider scrolls the page; the slider's value, the theme and the account stay as they were.
    void wheelOverASliderScrollsThePage_data() {
        QTest::addColumn<QString>("slider");
        QTest::newRow("corner radius") << "cornerRadius";
        QTest::newRow("density") << "density";
        QTest::newRow("wallpaper opacity") << "opacity";
    }
    // A 640 by 400 window makes the page taller than its view, which the scroll bar maximum
    // confirms. The slider is scrolled into view so the wheel position lies inside it. Two wheel
    // notches are sent straight to the slider. The slider must pass them on, so its value, the
    // tokens and the pending save stay unchanged while the page scrolls.
    void wheelOverASliderScrollsThePage() {
        QFETCH(QString, slider);
        ScreenFixture f;
        f.window.resize(640, 400);
        auto* s = f.show(new PersonalizationScreen(f.context));
        // Lets the layout settle so the scroll bar range is computed before it is read.
        QCoreApplication::processEvents();
        const std::map<QString, ThemeSlider*> sliders{{"cornerRadius", s->cornerRadiusSlider()},
                                                      {"density", s->densitySlider()},
                                                      {"opacity", s->opacitySlider()}};
        ThemeSlider* target = sliders.at(slider);
        auto* page = s->findChild<QScrollArea*>();
        QVERIFY(page);
        QVERIFY(page->verticalScrollBar()->maximum() > 0);
        page->ensureWidgetVisible(target);
        QCoreApplication::processEvents();
        const int valueBefore = target->value();
        const int scrolledBefore = page->verticalScrollBar()->value();
        const ThemeTokens tokensBefore = f.theme.tokens();
        const QPoint at = target->rect().center();
        // Turned towards the end of the page when there is room below, else towards its start.
        const int delta = scrolledBefore < page->verticalScrollBar()->maximum() ? -120 : 120;
        for (int turn = 0; turn < 2; ++turn) {
            QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
        }
        QCOMPARE(target->value(), valueBefore);
        QCOMPARE(f.theme.tokens(), tokensBefore);
        QVERIFY(!f.theme.pendingSave());
        QVERIFY(page->verticalScrollBar()->value() != scrolledBefore);
    }

    // The page is painted in the applied theme, and the picked tile carries the ring in its own accent.
    void render() {
        ScreenFixture f;
        f.state.currentUser = user();
        auto* s = f.show(new PersonalizationScreen(f.context));
        const QImage dark = f.grab(nullptr, QStringLiteral("personalization-dark.png"));
        QCOMPARE(dark.pixelColor(4, 4), QColor::fromRgba(ThemeTokens().background2));
        GradientTile* rose = tile(s, QStringLiteral("Rose Gold"));
        tap(rose);
        const QImage light = f.grab(nullptr, QStringLiteral("personalization-rose-gold.png"));
        QCOMPARE(light.pixelColor(4, 4), QColor::fromRgba(rose->preset().background2));
        // The middle of the tile's left edge: the ring, three pixels wide inside the square.
        const QPoint ring = rose->mapTo(&f.window, QPoint(5, 32));
        QCOMPARE(light.pixelColor(ring), QColor::fromRgba(rose->preset().accent));
        QCOMPARE(dark.pixelColor(ring) == light.pixelColor(ring), false);
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestPersonalizationScreen)
#include "test_personalization_screen.moc"
