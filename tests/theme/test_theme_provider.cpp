/*
 * Checks ThemeProvider against a RecordingThemeApi in virtual time. Each Fixture hands the
 * provider a recorder that it owns, a log that outlives both, and a FakeClock that the tests
 * advance to fire the delayed account save. The first tests follow the tokens through apply, the
 * save 800 ms later, flush, dispose, addPreset and the two loads, from the preferences and from
 * the account. Each test starts with no stored theme. The rest build a MaterialTheme with the
 * static materialThemeFor and measure it: contrast ratios of palette roles and derived colours,
 * and pixels grabbed from real widgets and painted text. Those tests need a running QApplication
 * with the theme's fonts.
 */
#include "core/preferences.h"
#include "screens/settings/theme_presets.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "theme/font_library.h"
#include "theme/recording_theme_api.h"
#include "theme/theme_provider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include "support/qt_test.h"

// Lets ThemeTokens be a test data column and a QFETCH target.
Q_DECLARE_METATYPE(ThemeTokens)

using namespace std::chrono_literals;

namespace {

// The dark preset with only its accent replaced. Tests tell one applied theme from another by the
// accent alone, and build the JSON they expect a save to carry the same way.
ThemeTokens withAccent(Argb accent) {
    ThemeTokens t = ThemeTokens::darkPreset();
    t.accent = accent;
    return t;
}

// The provider takes ownership of the recorder through the unique_ptr. The raw pointer is kept so
// a test can still script replies. Declaration order matters: the clock, the log and the recorder
// are made before the provider that uses them and outlive it. The log is shared so its counts can
// still be read after the provider and recorder are gone.
struct Fixture {
    FakeClock clock;
    std::shared_ptr<ThemeApiLog> log = std::make_shared<ThemeApiLog>();
    RecordingThemeApi* api = new RecordingThemeApi(log);
    ThemeProvider provider{std::unique_ptr<ThemeAccountApi>(api), clock};
};

}  // namespace

class TestThemeProvider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Preferences::useFile(QString()) runs once for the suite. init then removes active_theme
    // before every test function and every data row, so a row sees only what it stores itself.
    void initTestCase() { Preferences::useFile(QString()); }
    void init() { Preferences::remove(QStringLiteral("active_theme")); }

    // Before any load: the dark preset is active, the light preset is the second of exactly two
    // presets, and no save waits.
    void startsWithTheDarkPresetAndBothPresets() {
        Fixture f;
        QCOMPARE(f.provider.tokens(), ThemeTokens::darkPreset());
        QCOMPARE(f.provider.presets().size(), std::size_t(2));
        QCOMPARE(f.provider.presets()[1], ThemeTokens::lightPreset());
        QVERIFY(!f.provider.pendingSave());
    }

    // Each apply waits 100 ms, so after the loop the fifth apply is 100 ms old. 699 ms more puts
    // it at 799 ms, and still nothing is sent. The next millisecond reaches 800 ms, and one save
    // goes out carrying only the fifth accent. So each apply restarts the wait, and earlier tokens
    // are never sent.
    void burstOfAppliesSavesTheLastOnce800msAfterIt() {
        Fixture f;
        QSignalSpy changed(&f.provider, &ChangeNotifier::changed);
        for (Argb i = 1; i <= 5; ++i) {
            awaitTask(f.provider.apply(withAccent(0xFF000000 | i)));
            // Each change is active and stored locally at once.
            QCOMPARE(f.provider.tokens().accent, 0xFF000000 | i);
            QCOMPARE(*Preferences::getString(QStringLiteral("active_theme")),
                     QString::fromUtf8(withAccent(0xFF000000 | i).encode()));
            f.clock.advance(100ms);
        }
        QCOMPARE(changed.count(), 5);
        QVERIFY(f.provider.pendingSave());
        f.clock.advance(699ms);  // 799 ms after the fifth
        QVERIFY(f.log->saves.empty());
        f.clock.advance(1ms);
        QCOMPARE(f.log->saves.size(), std::size_t(1));
        QCOMPARE(f.log->saves[0], withAccent(0xFF000005).toJson());
        QVERIFY(!f.provider.pendingSave());
        f.clock.advance(5s);
        QCOMPARE(f.log->saves.size(), std::size_t(1));
    }

    // A flush with nothing pending sends nothing. After an apply, the flush sends at once instead
    // of waiting the remaining 500 ms. It also stops the wait, which the check two seconds later
    // shows.
    void flushSendsAPendingSaveAtOnceAndOnlyThen() {
        Fixture f;
        f.provider.flushPendingSave();
        QVERIFY(f.log->saves.empty());

        awaitTask(f.provider.apply(withAccent(0xFF0000AA)));
        f.clock.advance(300ms);
        f.provider.flushPendingSave();
        QCOMPARE(f.log->saves.size(), std::size_t(1));
        QCOMPARE(f.log->saves[0], withAccent(0xFF0000AA).toJson());
        QVERIFY(!f.provider.pendingSave());
        // The timer no longer fires, and a second flush has nothing to send.
        f.clock.advance(2s);
        f.provider.flushPendingSave();
        QCOMPARE(f.log->saves.size(), std::size_t(1));
    }

    // The account theme replaces the active tokens, but it does not cancel the save that was
    // waiting. At 800 ms the account still receives the tokens that were applied, not the ones
    // just loaded.
    void pendingSaveKeepsTheAppliedTokensWhenTheAccountThemeArrives() {
        Fixture f;
        const ThemeTokens account = ThemeTokens::lightPreset();
        f.api->loadReply = [account] { return ApiResponse{200, Json{{"tokens", account.toJson()}}}; };
        awaitTask(f.provider.apply(withAccent(0xFF0000BB)));
        awaitTask(f.provider.loadFromServer());
        QCOMPARE(f.provider.tokens(), account);
        f.clock.advance(800ms);
        QCOMPARE(f.log->saves.size(), std::size_t(1));
        QCOMPARE(f.log->saves[0], withAccent(0xFF0000BB).toJson());
    }

    // The recorder logs the save before throwing. So one recorded save means exactly one attempt
    // within the 800 ms. The failure changes neither the active tokens nor their stored copy.
    void failedSaveIsDropped() {
        Fixture f;
        f.api->saveFailure = [] { throw NetworkError("offline"); };
        awaitTask(f.provider.apply(withAccent(0xFF0000CC)));
        f.clock.advance(800ms);
        QCOMPARE(f.log->saves.size(), std::size_t(1));
        QCOMPARE(f.provider.tokens().accent, 0xFF0000CCu);
        QCOMPARE(ThemeTokens::decode(Preferences::getString(QStringLiteral("active_theme"))->toUtf8()),
                 withAccent(0xFF0000CC));
    }

    // After dispose, a pending save is sent neither by the timer, two seconds on, nor by a later
    // flush.
    void disposeDropsAPendingSave() {
        Fixture f;
        awaitTask(f.provider.apply(withAccent(0xFF0000DD)));
        f.provider.dispose();
        f.clock.advance(2s);
        f.provider.flushPendingSave();
        QVERIFY(f.log->saves.empty());
    }

    // Only the readable row replaces the dark preset. A field of the wrong type, valid JSON that
    // is not an object, and truncated JSON are all rejected.
    void loadFromPrefs_data() {
        QTest::addColumn<QVariant>("stored");  // invalid: nothing stored
        QTest::addColumn<bool>("replaced");
        QTest::newRow("nothing stored") << QVariant() << false;
        QTest::newRow("readable theme") << QVariant(QString::fromUtf8(ThemeTokens::lightPreset().encode())) << true;
        QTest::newRow("accent as text") << QVariant(QStringLiteral(R"({"accent":"red"})")) << false;
        QTest::newRow("not an object") << QVariant(QStringLiteral("[]")) << false;
        QTest::newRow("malformed") << QVariant(QStringLiteral("{\"name\":")) << false;
    }
    void loadFromPrefs() {
        QFETCH(QVariant, stored);
        QFETCH(bool, replaced);
        // The value is written before the Fixture is built. A row with an invalid QVariant writes
        // nothing, so the key stays absent.
        if (stored.isValid()) Preferences::setString(QStringLiteral("active_theme"), stored.toString());
        Fixture f;
        // Counting the signal shows that a rejected stored value is dropped silently: it does not
        // emit changed.
        QSignalSpy changed(&f.provider, &ChangeNotifier::changed);
        awaitTask(f.provider.loadFromPrefs());
        QCOMPARE(f.provider.tokens(), replaced ? ThemeTokens::lightPreset() : ThemeTokens::darkPreset());
        QCOMPARE(changed.count(), replaced ? 1 : 0);
    }

    // Each row is the recorder's loadReply. It can return a response or throw, and only the first
    // row carries readable tokens.
    void loadFromServer_data() {
        QTest::addColumn<std::function<ApiResponse()>>("reply");
        QTest::addColumn<bool>("replaced");
        const Json light = ThemeTokens::lightPreset().toJson();
        QTest::newRow("tokens object") << std::function<ApiResponse()>([light] {
            return ApiResponse{200, Json{{"id", "t1"}, {"tokens", light}}};
        }) << true;
        QTest::newRow("no tokens") << std::function<ApiResponse()>([] {
            return ApiResponse{200, Json::object()};
        }) << false;
        QTest::newRow("null tokens") << std::function<ApiResponse()>([] {
            return ApiResponse{200, Json{{"tokens", nullptr}}};
        }) << false;
        QTest::newRow("empty body") << std::function<ApiResponse()>([] { return ApiResponse{204, Json()}; }) << false;
        QTest::newRow("tokens not an object") << std::function<ApiResponse()>([] {
            return ApiResponse{200, Json{{"tokens", "dark"}}};
        }) << false;
        QTest::newRow("bad value") << std::function<ApiResponse()>([] {
            return ApiResponse{200, Json{{"tokens", {{"accent", "red"}}}}};
        }) << false;
        // loadReply runs inside the recorder's coroutine, so this exception reaches the provider
        // through myActiveTheme, as a failed request would.
        QTest::newRow("no connection") << std::function<ApiResponse()>([]() -> ApiResponse {
            throw NetworkError("refused");
        }) << false;
        QTest::newRow("error status") << std::function<ApiResponse()>([]() -> ApiResponse {
            throw ApiError(500, Json{{"error", "boom"}}, QStringLiteral("server error"));
        }) << false;
    }
    // Because init removed active_theme, has_value shows whether this load stored anything. Tokens
    // taken from the account are both made active and stored, while every rejected reply leaves
    // the preferences untouched.
    void loadFromServer() {
        QFETCH(std::function<ApiResponse()>, reply);
        QFETCH(bool, replaced);
        Fixture f;
        f.api->loadReply = reply;
        QSignalSpy changed(&f.provider, &ChangeNotifier::changed);
        awaitTask(f.provider.loadFromServer());
        QCOMPARE(f.log->loads, 1);
        QCOMPARE(f.provider.tokens(), replaced ? ThemeTokens::lightPreset() : ThemeTokens::darkPreset());
        QCOMPARE(changed.count(), replaced ? 1 : 0);
        const auto stored = Preferences::getString(QStringLiteral("active_theme"));
        QCOMPARE(stored.has_value(), replaced);
        if (stored) QCOMPARE(ThemeTokens::decode(stored->toUtf8()), ThemeTokens::lightPreset());
    }

    // holdLoad makes the recorder wait on a Completer. Resetting the fixture destroys the provider
    // and, through it, the recorder while the load is suspended. The hold and the log are copied
    // out first because their owners go with the reset. Completing the hold resumes the coroutine.
    // It finds the recorder's alive flag false and throws NetworkError instead of calling
    // loadReply on a recorder that no longer exists.
    void providerGoneWhileLoading() {
        auto f = std::make_unique<Fixture>();
        f->api->holdLoad = std::make_shared<Completer<>>();
        auto hold = f->api->holdLoad;
        auto log = f->log;
        auto task = f->provider.loadFromServer();
        f.reset();
        hold->complete();  // the reply arrives after the provider is gone: nothing is touched
        QCOMPARE(log->loads, 1);
        QVERIFY(!Preferences::getString(QStringLiteral("active_theme")));
    }

    // addPreset grows the list to three with the new tokens last and emits changed once. It stores
    // nothing in the preferences.
    void addPresetAppendsForTheRun() {
        Fixture f;
        QSignalSpy changed(&f.provider, &ChangeNotifier::changed);
        ThemeTokens mine = withAccent(0xFF123456);
        mine.name = QStringLiteral("Mine");
        f.provider.addPreset(mine);
        QCOMPARE(f.provider.presets().size(), std::size_t(3));
        QCOMPARE(f.provider.presets().back(), mine);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!Preferences::getString(QStringLiteral("active_theme")));
    }

    // Whether the theme is dark follows background2 alone. The two greys on either side of half
    // luminance pin where the switch lies, and yellow and blue show that hue counts through its
    // luminance.
    void brightnessFollowsBackground2_data() {
        QTest::addColumn<Argb>("background2");
        QTest::addColumn<bool>("dark");
        QTest::newRow("pure white") << Argb(0xFFFFFFFF) << false;
        QTest::newRow("dark preset") << Argb(0xFF19191D) << true;
        QTest::newRow("mid grey just below half") << Argb(0xFFBABABA) << true;   // luminance 0.49
        QTest::newRow("mid grey just above half") << Argb(0xFFBCBCBC) << false;  // luminance 0.50
        QTest::newRow("saturated yellow") << Argb(0xFFFFFF00) << false;
        QTest::newRow("saturated blue") << Argb(0xFF0000FF) << true;
    }
    // Only background2 changes between rows, so the rest must carry straight through: the surface
    // and the Window role are background2, primary is the accent, and WindowText is textPrimary.
    void brightnessFollowsBackground2() {
        QFETCH(Argb, background2);
        QFETCH(bool, dark);
        ThemeTokens t = ThemeTokens::darkPreset();
        t.background2 = background2;
        const MaterialTheme theme = ThemeProvider::materialThemeFor(t);
        QCOMPARE(theme.dark, dark);
        QCOMPARE(theme.scheme.surface, QColor::fromRgba(background2));
        QCOMPARE(theme.palette.color(QPalette::Window), QColor::fromRgba(background2));
        QCOMPARE(theme.scheme.primary, QColor::fromRgba(t.accent));
        QCOMPARE(theme.palette.color(QPalette::WindowText), QColor::fromRgba(t.textPrimary));
    }

    // The application palette is what unstyled widgets and dialogs draw with: legible in every preset.
    void paletteIsLegibleInEveryPreset_data() {
        // One row for each preset, dark, light and each gradient of both lists, named after the
        // tokens' name. Other suites reuse this data function.
        QTest::addColumn<ThemeTokens>("tokens");
        QTest::newRow("dark") << ThemeTokens::darkPreset();
        QTest::newRow("light") << ThemeTokens::lightPreset();
        for (const auto* list : {&theme_presets::freeGradients(), &theme_presets::premiumGradients()})
            for (const ThemeTokens& t : *list) QTest::newRow(qPrintable(t.name)) << t;
    }
    // Each foreground role must reach 4.5:1 on its background role, in both the Active and the
    // Inactive groups.
    void paletteIsLegibleInEveryPreset() {
        QFETCH(ThemeTokens, tokens);
        const QPalette p = ThemeProvider::materialThemeFor(tokens).palette;
        auto contrast = [](const QColor& a, const QColor& b) {
            return ThemeProvider::contrastRatio(a.rgba(), b.rgba());
        };
        const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
            {QPalette::WindowText, QPalette::Window},
            {QPalette::Text, QPalette::Base},
            {QPalette::ButtonText, QPalette::Button},
            {QPalette::ToolTipText, QPalette::ToolTipBase}};
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            for (auto [fore, back] : pairs) {
                const double ratio = contrast(p.color(group, fore), p.color(group, back));
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("roles %1 on %2: %3").arg(fore).arg(back).arg(ratio)));
            }
        QCOMPARE(p.color(QPalette::Highlight), QColor::fromRgba(tokens.accent));
        QCOMPARE(p.color(QPalette::Inactive, QPalette::Highlight), QColor::fromRgba(tokens.accent));
        // The selection is the accent in both groups, and its text needs only the lower 3:1 ratio.
        QVERIFY(contrast(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)) >= 3.0);
        // A check box's box is the base colour framed a shade darker than the window: it must stand apart from both.
        const QColor frame = p.color(QPalette::Window).darker(140);
        // QColor::darker(140) divides the colour's value by 1.4, so a window of value 200 gives a
        // frame of about 143. The base colour needs only 1.3:1 against that frame.
        QVERIFY2(contrast(p.color(QPalette::Base), frame) >= 1.3, qPrintable(p.color(QPalette::Base).name()));
        // Disabled text is dimmer than enabled text but still there.
        const double enabled = contrast(p.color(QPalette::Text), p.color(QPalette::Base));
        const double disabled = contrast(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Base));
        QVERIFY(disabled < enabled);
        // Below 1.5:1 the disabled text would be hard to find on the base.
        QVERIFY(disabled >= 1.5);
    }

    // The colours every screen takes by name read in every preset: text on the accent and on the error red reaches
    // 4.5:1 on its fill, the error red itself 4.5:1 on every ground (page, dialog, sign-in), and the edge of a field
    // stands apart from the page.
    void derivedColoursReadInEveryPreset_data() {
        // Calling the palette test's data function declares the same tokens column and adds its
        // preset rows. A row for each accent swatch on the dark preset then follows.
        paletteIsLegibleInEveryPreset_data();
        // Accents of every lightness on the dark preset: the swatches of the personalization page.
        for (Argb accent : theme_presets::kAccentSwatches)
            QTest::addRow("dark, accent %08x", accent) << withAccent(accent);
    }
    // Every ratio is computed up front with the least it must reach. The failure message names the
    // error and edge colours, since those are the derived ones.
    void derivedColoursReadInEveryPreset() {
        QFETCH(ThemeTokens, tokens);
        const DerivedColours c = ThemeProvider::materialThemeFor(tokens).colours;
        auto contrast = [](const QColor& a, Argb b) { return ThemeProvider::contrastRatio(a.rgba(), b); };
        const struct {
            const char* what;
            double ratio;
            double least;
        } pairs[] = {
            {"on-accent on the accent", contrast(c.onAccent, tokens.accent), 4.5},
            {"on-error on the error red", contrast(c.onError, c.error.rgba()), 4.5},
            {"the error red on the page", contrast(c.error, tokens.background2), 4.5},
            {"the error red on a dialog", contrast(c.error, tokens.background3), 4.5},
            {"the error red on the sign-in screen", contrast(c.error, tokens.background0), 4.5},
            {"the edge on the page", contrast(c.edge, tokens.background2), 1.06},
        };
        for (const auto& p : pairs)
            QVERIFY2(p.ratio >= p.least, qPrintable(QStringLiteral("%1: %2 (error %3, edge %4)")
                                                        .arg(QString::fromLatin1(p.what))
                                                        .arg(p.ratio)
                                                        .arg(c.error.name(), c.edge.name())));
        // It is a red: the hue stays that of the red it starts from, only its lightness moves.
        QVERIFY2(c.error.hslHue() <= 10 || c.error.hslHue() >= 350, qPrintable(c.error.name()));
        // Along with the hue check, red must lead green by more than 60, so a light or dark
        // variant cannot drift into an orange or a pink.
        QVERIFY(c.error.red() > c.error.green() + 60);
    }

    // The provider hands out the theme of its active tokens, and a change of the tokens (applied, loaded, reset at
    // sign-out) hands out the new one before anyone hears of the change.
    void heldThemeFollowsEveryChange() {
        Fixture f;
        // MaterialTheme is not compared with ==. Two themes count as the same here when their
        // style sheet, their palette and all four derived colours agree.
        auto same = [](const MaterialTheme& a, const MaterialTheme& b) {
            return a.styleSheet == b.styleSheet && a.palette == b.palette && a.colours.error == b.colours.error &&
                   a.colours.onAccent == b.colours.onAccent && a.colours.onError == b.colours.onError &&
                   a.colours.edge == b.colours.edge;
        };
        const MaterialTheme dark = ThemeProvider::materialThemeFor(ThemeTokens::darkPreset());
        const MaterialTheme light = ThemeProvider::materialThemeFor(ThemeTokens::lightPreset());
        QVERIFY(same(f.provider.theme(), dark));
        QVERIFY(!same(dark, light));
        QList<QColor> heard;
        // The lambda reads the provider's error colour at the moment each change is announced. If
        // a new theme were made only after the signal, the colour would still be the old one.
        QObject::connect(&f.provider, &ChangeNotifier::changed, [&] { heard.push_back(f.provider.colours().error); });
        awaitTask(f.provider.apply(ThemeTokens::lightPreset()));
        QVERIFY(same(f.provider.theme(), light));
        f.provider.resetForSignOut();
        QVERIFY(same(f.provider.theme(), dark));
        Preferences::setString(QStringLiteral("active_theme"), QString::fromUtf8(ThemeTokens::lightPreset().encode()));
        awaitTask(f.provider.loadFromPrefs());
        QVERIFY(same(f.provider.theme(), light));
        // Three changes were heard, from the apply, the sign-out reset and the load from
        // preferences. Each one already carried the colour of the new tokens.
        QCOMPARE(heard, (QList<QColor>{light.colours.error, dark.colours.error, light.colours.error}));
    }

    // The widget theme is made again only when what it is made of changed: a step of the density, the bubbles, the
    // wallpaper or a fraction of a pixel of the corner radius hands out the theme already made.
    void themeIsMadeAgainOnlyForWhatItIsMadeOf_data() {
        QTest::addColumn<ThemeTokens>("next");
        QTest::addColumn<bool>("madeAgain");
        const ThemeTokens dark = ThemeTokens::darkPreset();
        QTest::newRow("density") << dark.copyWith({.messageDensity = 1.3}) << false;
        QTest::newRow("bubbles") << dark.copyWith({.bubbleStyle = false}) << false;
        QTest::newRow("wallpaper opacity") << dark.copyWith({.wallpaperOpacity = 0.4}) << false;
        // The dark radius is 14.0, as the REST suite's body shows. Adding 0.3 gives 14.3, which is
        // not expected to remake the theme, while adding 0.6 gives 14.6, which is.
        QTest::newRow("radius by a fraction") << dark.copyWith({.cornerRadius = dark.cornerRadius + 0.3}) << false;
        QTest::newRow("radius to the next pixel") << dark.copyWith({.cornerRadius = dark.cornerRadius + 0.6}) << true;
        QTest::newRow("accent") << dark.copyWith({.accent = 0xFF00897B}) << true;
        QTest::newRow("font") << dark.copyWith({.fontFamily = QStringLiteral("Roboto")}) << true;
        QTest::newRow("light preset") << ThemeTokens::lightPreset() << true;
    }
    void themeIsMadeAgainOnlyForWhatItIsMadeOf() {
        QFETCH(ThemeTokens, next);
        QFETCH(bool, madeAgain);
        Fixture f;
        // Asking for the theme first makes the dark theme, if it was not yet made, before the
        // count is read. The difference then counts only what the apply causes.
        f.provider.theme();
        const int made = f.provider.themesMade();
        awaitTask(f.provider.apply(next));
        const MaterialTheme& after = f.provider.theme();
        QCOMPARE(f.provider.themesMade() - made, madeAgain ? 1 : 0);
        // What it hands out is the theme of the new tokens either way.
        const MaterialTheme fresh = ThemeProvider::materialThemeFor(next);
        QCOMPARE(after.styleSheet, fresh.styleSheet);
        QCOMPARE(after.palette, fresh.palette);
        QCOMPARE(after.font, fresh.font);
    }

    // A text field shows where it is on a dialog (the dialogs stand on background3) and on a page: its edge or its
    // fill stands apart from the ground in every preset.
    void fieldsStandOutFromTheirGround_data() { paletteIsLegibleInEveryPreset_data(); }
    void fieldsStandOutFromTheirGround() {
        QFETCH(ThemeTokens, tokens);
        const MaterialTheme theme = ThemeProvider::materialThemeFor(tokens);
        // The same field is tried on both grounds, each a box with that object name, a styled
        // background and the theme's palette and style sheet.
        for (const char* ground : {"overlayDialog", "qalmoraRoot"}) {
            QWidget box;
            box.setObjectName(QString::fromLatin1(ground));
            box.setAttribute(Qt::WA_StyledBackground);
            box.setPalette(theme.palette);
            box.setStyleSheet(theme.styleSheet);
            auto* layout = new QVBoxLayout(&box);
            layout->setContentsMargins(20, 20, 20, 20);
            auto* field = new QLineEdit(&box);
            // Without the focus, whose border is the accent.
            field->setFocusPolicy(Qt::NoFocus);
            layout->addWidget(field);
            box.resize(300, 80);
            box.show();
            QCoreApplication::processEvents();
            const QImage image = box.grab().toImage();
            // The point (5, 5) lies inside the layout's 20-pixel margin, so it is the ground and
            // never the field.
            const QColor behind = image.pixelColor(5, 5);
            const QPoint middle = field->geometry().center();
            const QColor edge = image.pixelColor(middle.x(), field->geometry().top());
            const QColor fill = image.pixelColor(middle.x(), middle.y());
            auto contrast = [](const QColor& a, const QColor& b) {
                return ThemeProvider::contrastRatio(a.rgba(), b.rgba());
            };
            // Either sign is enough: a field may show itself by its edge, by its fill, or by both.
            const double ratio = std::max(contrast(edge, behind), contrast(fill, behind));
            QVERIFY2(ratio >= 1.06,
                     qPrintable(QStringLiteral("%1: edge %2, fill %3 on %4: %5")
                                    .arg(QString::fromLatin1(ground), edge.name(), fill.name(), behind.name())
                                    .arg(ratio)));
        }
    }

    // A check box reads in every preset, ticked or not, as the radio buttons do: the unticked box's edge stands out
    // from the page, the ticked box is a fill that stands out from it with a tick that stands out from the fill.
    void checkBoxesReadInEveryPreset_data() {
        QTest::addColumn<ThemeTokens>("tokens");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("enabled");
        // Each preset gives three rows, ticked, unticked and ticked disabled. A disabled unticked
        // box is not checked.
        std::vector<ThemeTokens> all{ThemeTokens::darkPreset(), ThemeTokens::lightPreset()};
        for (const auto* list : {&theme_presets::freeGradients(), &theme_presets::premiumGradients()})
            all.insert(all.end(), list->begin(), list->end());
        for (const ThemeTokens& t : all) {
            QTest::addRow("%s, ticked", qPrintable(t.name)) << t << true << true;
            QTest::addRow("%s, unticked", qPrintable(t.name)) << t << false << true;
            QTest::addRow("%s, ticked, disabled", qPrintable(t.name)) << t << true << false;
        }
    }
    void checkBoxesReadInEveryPreset() {
        QFETCH(ThemeTokens, tokens);
        QFETCH(bool, ticked);
        QFETCH(bool, enabled);
        const MaterialTheme theme = ThemeProvider::materialThemeFor(tokens);
        QWidget page;
        page.setObjectName(QStringLiteral("qalmoraRoot"));
        page.setAttribute(Qt::WA_StyledBackground);
        page.setPalette(theme.palette);
        page.setStyleSheet(theme.styleSheet);
        auto* layout = new QVBoxLayout(&page);
        auto* box = new QCheckBox(QStringLiteral("Manage roles"), &page);
        box->setFocusPolicy(Qt::NoFocus);
        box->setChecked(ticked);
        box->setEnabled(enabled);
        layout->addWidget(box);
        page.resize(240, 60);
        page.show();
        QCoreApplication::processEvents();
        const QImage image = page.grab().toImage();
        QStyleOptionButton option;
        option.initFrom(box);
        // subElementRect answers in the box's own coordinates. Moving it by the box's position
        // puts it on the grabbed image of the page.
        const QRect indicator =
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(box->pos());
        QVERIFY(indicator.width() >= 12 && indicator.height() >= 12);
        // The pixel at (2, 2) is taken as the page.
        const QRgb ground = image.pixel(2, 2);
        // Setting the alpha bits makes contrastRatio compare opaque colours, whatever alpha the
        // grabbed pixels carry.
        auto contrast = [](QRgb a, QRgb b) { return ThemeProvider::contrastRatio(a | 0xFF000000u, b | 0xFF000000u); };
        // The colour inside the box that most of its pixels have: the fill (the page's when unticked).
        QMap<QRgb, int> counts;
        double edge = 0;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y)
            for (int x = indicator.left(); x <= indicator.right(); ++x) {
                ++counts[image.pixel(x, y)];
                edge = std::max(edge, contrast(image.pixel(x, y), ground));
            }
        // The fill starts as the page colour and is replaced only on a strictly larger count. A
        // tie therefore keeps the page. When the page colour is absent from the box, its count is
        // zero, so any colour present wins.
        QRgb fill = ground;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it.value() > counts.value(fill)) fill = it.key();
        const QString seen =
            QStringLiteral("page %1, fill %2, edge %3").arg(QColor(ground).name(), QColor(fill).name()).arg(edge);
        if (!enabled) {
            // A disabled box still tells ticked from unticked: a fill apart from the page, with its tick.
            QVERIFY2(contrast(fill, ground) >= 1.5, qPrintable(seen));
        } else if (ticked) {
            QVERIFY2(contrast(fill, ground) >= 3.0, qPrintable(seen));
        } else {
            // An unticked box has no fill of its own: its most common colour must be the page. Its
            // edge, the pixel most unlike the page, must reach 3:1.
            QVERIFY2(edge >= 3.0, qPrintable(seen));
            QCOMPARE(QColor(fill).name(), QColor(ground).name());
        }
        if (!ticked) return;
        // The tick is every pixel in the box at 4.5:1 or more against the fill. At least ten such
        // pixels are needed, in disabled rows too.
        int tick = 0;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y)
            for (int x = indicator.left(); x <= indicator.right(); ++x)
                if (contrast(image.pixel(x, y), fill) >= 4.5) ++tick;
        QVERIFY2(tick >= 10, qPrintable(seen + QStringLiteral(", %1 pixels of tick").arg(tick)));
    }

    // A drop-down keeps its rounded edge and shows its arrow: the style's own button was a bevelled square over the
    // right end of the field.
    void dropDownKeepsItsEdgeAndArrow_data() {
        QTest::addColumn<ThemeTokens>("tokens");
        QTest::newRow("dark") << ThemeTokens::darkPreset();
        QTest::newRow("light") << ThemeTokens::lightPreset();
    }
    void dropDownKeepsItsEdgeAndArrow() {
        QFETCH(ThemeTokens, tokens);
        const MaterialTheme theme = ThemeProvider::materialThemeFor(tokens);
        QWidget box;
        box.setObjectName(QStringLiteral("overlayDialog"));
        box.setAttribute(Qt::WA_StyledBackground);
        box.setPalette(theme.palette);
        box.setStyleSheet(theme.styleSheet);
        auto* layout = new QVBoxLayout(&box);
        auto* combo = new QComboBox(&box);
        combo->setFocusPolicy(Qt::NoFocus);
        combo->addItem(QStringLiteral("None"));
        layout->addWidget(combo);
        box.resize(300, 80);
        box.show();
        QCoreApplication::processEvents();
        const QImage image = box.grab().toImage();
        const QRect field = combo->geometry();
        // Both ends of the field are drawn alike: the same rounded edge on the right as on the left.
        int differing = 0;
        // Each row compares its six outermost pixels on the left with their mirror images on the
        // right. A pair counts as differing when the summed channel differences exceed 24.
        for (int y = field.top(); y <= field.bottom(); ++y)
            for (int d = 0; d < 6; ++d) {
                const QColor a = image.pixelColor(field.left() + d, y), b = image.pixelColor(field.right() - d, y);
                if (qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) > 24) ++differing;
            }
        // A few pixels of the curves are smoothed a little differently on the two sides; the style's button made
        // some seventy differ.
        QVERIFY2(differing <= 8, qPrintable(QStringLiteral("%1 pixels differ").arg(differing)));
        // The arrow: ink in the drop-down's part of the field.
        const QColor fill = QColor::fromRgba(tokens.background1);
        int ink = 0;
        // The arrow is looked for from 28 to 7 pixels left of the field's right edge. A pixel
        // counts as ink when its lightness differs from background1 by more than 40.
        for (int y = field.top(); y <= field.bottom(); ++y)
            for (int x = field.right() - 28; x < field.right() - 6; ++x)
                if (qAbs(image.pixelColor(x, y).lightness() - fill.lightness()) > 40) ++ink;
        QVERIFY2(ink >= 6, qPrintable(QString::number(ink)));
    }

    void fontFamilyOrBaseFont_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("available");
        for (const char* bundled : {"Inter", "Roboto", "Poppins", "JetBrains Mono"})
            QTest::newRow(bundled) << QString::fromLatin1(bundled) << true;
        QTest::newRow("unknown family") << QStringLiteral("No Such Family 42") << false;
    }
    // The theme's font is 14 pixels in every case. A bundled family leads the list and is the one
    // actually resolved. An unknown family falls back to the first family of the application font.
    // The colour emoji family always closes the list.
    void fontFamilyOrBaseFont() {
        QFETCH(QString, family);
        QFETCH(bool, available);
        ThemeTokens t = ThemeTokens::darkPreset();
        t.fontFamily = family;
        const QFont font = ThemeProvider::materialThemeFor(t).font;
        QCOMPARE(font.pixelSize(), 14);
        if (available) {
            QCOMPARE(font.families().value(0), family);
            QCOMPARE(QFontInfo(font).family(), family);
        } else {
            QCOMPARE(font.families().value(0), QApplication::font().families().value(0));
        }
        QCOMPARE(font.families().last(), font_library::emojiFamily());
    }

    // Emoji in running text are drawn in colour by the theme's font, in every bundled family; text stays plain.
    void emojiInTextAreDrawnInColour_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("colour");
        // Each bundled family gets the same emoji rows, and ends with a row of plain characters
        // that must stay uncoloured.
        for (const char* family : {"Inter", "Roboto", "Poppins", "JetBrains Mono"}) {
            const QString f = QString::fromLatin1(family);
            QTest::addRow("%s, face", family) << f << QStringLiteral("ok 😀 ok") << true;
            // Inter draws its own heart: where the system has Inter installed, its copy shadows the bundled one, whose
            // map leaves the emoji to the colour font, so the row would test the machine rather than the client.
            if (f != u"Inter") QTest::addRow("%s, heart", family) << f << QStringLiteral("I ❤️ it") << true;
            QTest::addRow("%s, victory", family) << f << QStringLiteral("so ✌️ so") << true;
            QTest::addRow("%s, lightning", family) << f << QStringLiteral("a ⚡ b") << true;
            QTest::addRow("%s, star", family) << f << QStringLiteral("a ⭐ b") << true;
            QTest::addRow("%s, flag", family) << f << QStringLiteral("go 🇵🇱 go") << true;
            QTest::addRow("%s, digits and signs", family) << f << QStringLiteral("12 # 3 * 4 © ®") << false;
        }
    }
    void emojiInTextAreDrawnInColour() {
        QFETCH(QString, family);
        QFETCH(QString, text);
        QFETCH(bool, colour);
        ThemeTokens t = ThemeTokens::darkPreset();
        t.fontFamily = family;
        QFont font = ThemeProvider::materialThemeFor(t).font;
        // The size is raised to 28 pixels so each glyph covers enough pixels to count.
        font.setPixelSize(28);
        QImage image(480, 64, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(8, 46, text);
        p.end();
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // White text on black, smoothed or not, has little saturation. Only coloured glyph
                // pixels pass both limits, and more than 40 of them means the text was drawn in
                // colour.
                if (c.hsvSaturation() > 120 && c.value() > 80) ++coloured;
            }
        QVERIFY2((coloured > 40) == colour, qPrintable(QStringLiteral("%1 coloured pixels").arg(coloured)));
    }
};

QTEST_MAIN(TestThemeProvider)
#include "test_theme_provider.moc"
