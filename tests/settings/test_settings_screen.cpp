/*
 * Drives the settings hub and the pages it opens through a ScreenFixture, which provides the app
 * context, navigator, window, locale, theme, preferences and a scripted service. Each test builds
 * a screen with f.show or pushes a page onto f.navigator, acts on it with taps, key clicks or
 * state changes, and then checks navigator depth, widget texts, open dialogs and stored values.
 * Every data-driven slot pairs a *_data table with the test of the same name, so each row runs
 * that test once with its fetched values. Checks use QTRY_ wherever a push, pop or preference
 * write is only seen after the event loop has run.
 */
#include "core/async.h"
#include "core/preferences.h"
#include "screens/profile/profile_edit_screen.h"
#include "screens/profile/profile_screen.h"
#include "screens/server/server_settings_screen.h"
#include "screens/settings/language_dialog.h"
#include "screens/settings/personalization_screen.h"
#include "screens/settings/privacy_screen.h"
#include "screens/settings/settings_entry.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/voice_settings_screen.h"
#include "settings_test_support.h"
#include "support/await_task.h"
#include "widgets/page_header.h"

#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QScopeGuard>
#include <QToolButton>
#include "support/qt_test.h"

using namespace settings_test;
using EntryOf = SettingsEntry* (SettingsScreen::*)() const;
// Registering the pointer-to-member type lets a QTest column carry which entry getter the test
// then calls on the screen.
Q_DECLARE_METATYPE(EntryOf)
using PageOf = QWidget* (*)(AppContext&);
// Same for the page factory: a plain function pointer, so each captureless lambda in the data
// table converts to it.
Q_DECLARE_METATYPE(PageOf)

class TestSettingsScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each entry opens its own page, with the back arrow and Esc that leave it.
    void entriesOpenTheirPages_data() {
        // Each row pairs an entry getter with the class name the pushed page must report, both as
        // object name and as its real class.
        QTest::addColumn<EntryOf>("entry");
        QTest::addColumn<QString>("page");
        // The account header opens the profile only with a signed-in user, which is why the test
        // sets currentUser before building the hub.
        QTest::newRow("account header") << &SettingsScreen::accountEntry << "ProfileScreen";
        QTest::newRow("edit profile") << &SettingsScreen::editProfileEntry << "ProfileEditScreen";
        QTest::newRow("personalization") << &SettingsScreen::personalizationEntry << "PersonalizationScreen";
        QTest::newRow("privacy") << &SettingsScreen::privacyEntry << "PrivacyScreen";
        QTest::newRow("voice") << &SettingsScreen::voiceEntry << "VoiceSettingsScreen";
    }
    void entriesOpenTheirPages() {
        QFETCH(EntryOf, entry);
        QFETCH(QString, page);
        // A fresh fixture per row, so the navigator starts at depth 1 with the hub as its only
        // page.
        ScreenFixture f;
        f.state.currentUser = user();
        auto* screen = f.show(new SettingsScreen(f.context));
        // The fetched member pointer is applied to the screen to get the entry widget, which is
        // then tapped.
        tap((screen->*entry)());
        // One push on top of the hub and nothing more.
        QCOMPARE(f.navigator->depth(), 2);
        QWidget* top = f.navigator->top();
        QCOMPARE(top->objectName(), page);
        // The page itself, not a stand-in that carries its name.
        QCOMPARE(QString::fromLatin1(top->metaObject()->className()), page);
        // findChild searches recursively, so the header may sit anywhere inside the page.
        auto* header = top->findChild<PageHeader*>();
        QVERIFY(header && header->backButton()->isVisible());
        // Esc is sent to the back button, a widget inside the header, and must still pop the page.
        QTest::keyClick(header->backButton(), Qt::Key_Escape);
        // QTRY_ waits in the event loop for the pop instead of requiring it to finish during the
        // key event; only the hub remains.
        QTRY_COMPARE(f.navigator->depth(), 1);
    }

    void accountHeaderWithoutUserOpensNothing() {
        ScreenFixture f;
        auto* screen = f.show(new SettingsScreen(f.context));
        // With no user there is no name, so the title is empty.
        QCOMPARE(screen->accountEntry()->titleLabel()->text(), QString());
        tap(screen->accountEntry());
        // Depth stays 1: the tap pushes nothing.
        QCOMPARE(f.navigator->depth(), 1);
    }

    // Every pushed page has the one frame: its class name as object name, the page background, its own header
    // under which the content sits, and Esc from inside the page that leaves it.
    void pagesShareTheFrame_data() {
        QTest::addColumn<PageOf>("build");
        QTest::addColumn<QString>("name");
        // Each row builds its page from the fixture's context when the test calls it, after the
        // user is set.
        QTest::newRow("settings") << PageOf([](AppContext& c) -> QWidget* { return new SettingsScreen(c); })
                                  << "SettingsScreen";
        QTest::newRow("personalization") << PageOf([](AppContext& c) -> QWidget* {
            return new PersonalizationScreen(c);
        }) << "PersonalizationScreen";
        QTest::newRow("privacy") << PageOf([](AppContext& c) -> QWidget* { return new PrivacyScreen(c); })
                                 << "PrivacyScreen";
        // ProfileScreen takes a user id as its second argument.
        QTest::newRow("profile") << PageOf([](AppContext& c) -> QWidget* { return new ProfileScreen(c, "u1"); })
                                 << "ProfileScreen";
        QTest::newRow("profile editing") << PageOf([](AppContext& c) -> QWidget* { return new ProfileEditScreen(c); })
                                         << "ProfileEditScreen";
        QTest::newRow("server settings") << PageOf([](AppContext& c) -> QWidget* {
            // Only id, name, ownerId and an empty channel array are given to build the server
            // model.
            return new ServerSettingsScreen(
                c, ServerModel::fromJson(
                       Json{{"id", "s1"}, {"name", "Camp"}, {"ownerId", "u1"}, {"channels", Json::array()}}));
        }) << "ServerSettingsScreen";
    }
    void pagesShareTheFrame() {
        QFETCH(PageOf, build);
        QFETCH(QString, name);
        ScreenFixture f;
        f.state.currentUser = user();
        // An empty root widget, so the page under test is pushed at depth 2 and Esc can bring the
        // navigator back to 1.
        f.show(new QWidget);
        QWidget* page = build(f.context);
        // The push is not awaited here; QTRY_ on the next line waits until the page is on top.
        detach(f.navigator->push(page));
        QTRY_COMPARE(f.navigator->top(), page);
        QCOMPARE(page->objectName(), name);
        QCOMPARE(QString::fromLatin1(page->metaObject()->className()), name);
        // The dynamic "page" property must be set true, together with WA_StyledBackground, which
        // makes the widget paint its styled background.
        QVERIFY(page->property("page").toBool());
        QVERIFY(page->testAttribute(Qt::WA_StyledBackground));
        // Only a direct child counts as the page's own header; the size check after it rules out a
        // second header nested deeper in the content.
        auto* header = page->findChild<PageHeader*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(header && header->backButton()->isVisible());
        QCOMPARE(page->findChildren<PageHeader*>().size(), 1);
        // The header is the first item of the page's layout, and at least one more item follows it
        // for the content.
        QCOMPARE(page->layout()->indexOf(header), 0);
        QVERIFY(page->layout()->count() > 1);
        // Esc goes to the title label, a QLabel that ignores the key, so it reaches the page only
        // by propagating up through its parents.
        QTest::keyClick(header->findChild<QLabel*>("pageTitle"), Qt::Key_Escape);
        QTRY_COMPARE(f.navigator->depth(), 1);
    }

    void headerFollowsTheSignedInUser_data() {
        QTest::addColumn<std::optional<QString>>("displayName");
        QTest::addColumn<QString>("title");
        // Rows cover a set display name, none at all, an empty one that falls back to the
        // username, and a name holding HTML that must stay literal.
        QTest::newRow("display name") << std::optional<QString>(QStringLiteral("Mara K.")) << "Mara K.";
        QTest::newRow("no display name") << std::optional<QString>() << "mara";
        QTest::newRow("empty display name") << std::optional<QString>(QString()) << "mara";
        QTest::newRow("markup in the name")
            << std::optional<QString>(QStringLiteral("<b>Mara</b> &amp;")) << "<b>Mara</b> &amp;";
    }
    void headerFollowsTheSignedInUser() {
        QFETCH(std::optional<QString>, displayName);
        QFETCH(QString, title);
        ScreenFixture f;
        // The screen is shown before the user is set, so the title must come from the listener
        // update and not from construction.
        auto* screen = f.show(new SettingsScreen(f.context));
        f.state.currentUser = user(displayName);
        // notifyListeners pushes the changed state to the screen.
        f.state.notifyListeners();
        QCOMPARE(screen->accountEntry()->titleLabel()->text(), title);
        // The subtitle is username#tag whatever the display name is.
        QCOMPARE(screen->accountEntry()->subtitleLabel()->text(), QStringLiteral("mara#0042"));
        // The names are the service's: shown as they are, never read as markup.
        QCOMPARE(screen->accountEntry()->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(screen->accountEntry()->subtitleLabel()->textFormat(), Qt::PlainText);
    }

    void languageChoice_data() {
        // Columns: the code stored before the test, the dialog entry that must be checked, the
        // entry tapped, the language the locale then resolves to, and what stays stored.
        QTest::addColumn<QString>("stored");  // "" = nothing stored
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QVariant>("preference");  // null = removed
        QTest::newRow("system to English") << ""
                                           << "system"
                                           << "en"
                                           << "en" << QVariant(QStringLiteral("en"));
        QTest::newRow("English to Polish") << "en"
                                           << "en"
                                           << "pl"
                                           << "pl" << QVariant(QStringLiteral("pl"));
        // Choosing system removes the stored code, and the row expects en from
        // activeLocale({"en"}) once no locale is chosen.
        QTest::newRow("German to system") << "de"
                                          << "de"
                                          << "system"
                                          << "en" << QVariant();
        // Tapping the entry that is already checked still closes the dialog and keeps the stored
        // code.
        QTest::newRow("same again") << "de"
                                    << "de"
                                    << "de"
                                    << "de" << QVariant(QStringLiteral("de"));
    }
    void languageChoice() {
        QFETCH(QString, stored);
        QFETCH(QString, marked);
        QFETCH(QString, choice);
        QFETCH(QString, active);
        QFETCH(QVariant, preference);
        ScreenFixture f;
        // An empty stored column writes no preference, so the dialog should check the system
        // entry.
        if (!stored.isEmpty()) {
            Preferences::setString(QStringLiteral("locale_code"), stored);
            // loadFromPrefs is awaited so the locale holds the stored code before the screen first
            // reads it.
            awaitTask(f.locale.loadFromPrefs());
        }
        auto* screen = f.show(new SettingsScreen(f.context));
        tap(screen->languageEntry());
        auto* d = dialog<LanguageDialog>(f);
        QVERIFY(d);
        // Exactly one entry is checked, the one named by marked, across every choice the dialog
        // offers.
        for (const QString& c : LanguageDialog::choices()) QCOMPARE(d->entry(c)->isChecked(), c == marked);
        // The system entry lists its name in Polish, English and German at once.
        QCOMPARE(d->entry(QStringLiteral("system"))->text(), QStringLiteral("Systemowy / System / Systemsprache"));

        // A tap on any entry closes the dialog at once, as the next check requires no dialog left.
        tap(d->entry(choice));
        QCOMPARE(dialogs(f), 0);
        // section(u'_', 0, 0) keeps only the language part of the locale name, so pl_PL gives pl.
        QCOMPARE(f.locale.activeLocale({QStringLiteral("en")}).name().section(u'_', 0, 0), active);
        // locale() is empty only after choosing system.
        QCOMPARE(f.locale.locale().has_value(), choice != u"system");
        // QTRY_ because the stored value may change only after the event loop runs; a null
        // preference column means the key must be gone.
        QTRY_COMPARE(Preferences::getString(QStringLiteral("locale_code")).has_value(), !preference.isNull());
        if (!preference.isNull())
            QCOMPARE(*Preferences::getString(QStringLiteral("locale_code")), preference.toString());

        // The next dialog marks the new choice.
        tap(screen->languageEntry());
        // QTRY_ since the second dialog may appear only once the first has finished closing.
        QTRY_VERIFY(dialog<LanguageDialog>(f));
        QVERIFY(dialog<LanguageDialog>(f)->entry(choice)->isChecked());
    }

    void dismissingTheLanguageDialogChangesNothing() {
        ScreenFixture f;
        Preferences::setString(QStringLiteral("locale_code"), QStringLiteral("pl"));
        awaitTask(f.locale.loadFromPrefs());
        auto* screen = f.show(new SettingsScreen(f.context));
        tap(screen->languageEntry());
        QVERIFY(dialog<LanguageDialog>(f));
        // Esc goes to the overlay host that holds the dialog, not to the dialog itself.
        QTest::keyClick(OverlayHost::of(&f.window), Qt::Key_Escape);
        // No dialog remains, and both the in-memory locale and the stored code below still say
        // Polish.
        QCOMPARE(dialogs(f), 0);
        QCOMPARE(f.locale.locale()->language(), QLocale::Polish);
        QCOMPARE(*Preferences::getString(QStringLiteral("locale_code")), QStringLiteral("pl"));
    }

    // The voice page's title is in the chosen language while its device list is still being read.
    void voicePageTitleWhileTheListLoads_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("German") << "de"
                                << "Sprache & Video";
        QTest::newRow("Polish") << "pl"
                                << "Głos i wideo";
        QTest::newRow("English") << "en"
                                 << "Voice & video";
    }
    void voicePageTitleWhileTheListLoads() {
        QFETCH(QString, language);
        QFETCH(QString, title);
        // The system speaks the chosen language too, so the page sees no change of locale when it joins the window.
        const QLocale system;
        QLocale::setDefault(QLocale(language));
        const auto restore = qScopeGuard([system] { QLocale::setDefault(system); });
        // The fixture is built with the same language code.
        ScreenFixture f(language);
        f.state.currentUser = user();
        f.show(new SettingsScreen(f.context));
        // A completer that is never completed, so the device list stays loading for the whole
        // test.
        Completer<std::vector<MediaDeviceInfo>> never;
        // The loader hands the page the never-ready future instead of reading real devices.
        auto* page = new VoiceSettingsScreen(f.context, [never] { return never.future(); });
        detach(f.navigator->push(page));
        // One pass of the event loop lets the push and the page's first texts settle before the
        // checks.
        QCoreApplication::processEvents();
        QVERIFY(page->loading());
        QCOMPARE(page->findChild<PageHeader*>()->title(), title);
    }

    // The engine lists every source of the sound server; the monitors of the outputs are not microphones.
    void engineInputsAreMicrophonesUnlessMonitors_data() {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("kind");
        QTest::newRow("analog input") << "alsa_input.pci-0000_00_1f.3.analog-stereo"
                                      << "audioinput";
        QTest::newRow("usb headset") << "alsa_input.usb-Headset-00.mono-fallback"
                                     << "audioinput";
        // Both monitor rows end in ".monitor"; every other id, whatever its prefix, is expected to
        // be an input.
        QTest::newRow("monitor of the speakers") << "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor"
                                                 << "audiooutput";
        QTest::newRow("monitor of a sink") << "bluez_sink.00_11_22.a2dp_sink.monitor"
                                           << "audiooutput";
        QTest::newRow("no sound server name") << "hw:1,0"
                                              << "audioinput";
    }
    void engineInputsAreMicrophonesUnlessMonitors() {
        QFETCH(QString, deviceId);
        QFETCH(QString, kind);
        // describe is static and builds a MediaDeviceInfo from an id and a label alone, without
        // any device list.
        const MediaDeviceInfo info = VoiceSettingsScreen::describe(deviceId, QStringLiteral("label"));
        QCOMPARE(info.deviceId, deviceId);
        QCOMPARE(info.label, QStringLiteral("label"));
        QCOMPARE(info.kind, kind);
    }

    // Every open page re-reads its texts when the language changes, also a page built before it sat in the window.
    void openPagesFollowTheLanguage_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        // Each row names a page and its title in English and in German.
        QTest::newRow("hub") << "settings"
                             << "Settings"
                             << "Einstellungen";
        QTest::newRow("personalization") << "personalization"
                                         << "Personalization"
                                         << "Personalisierung";
        QTest::newRow("privacy") << "privacy"
                                 << "Privacy"
                                 << "Datenschutz";
    }
    void openPagesFollowTheLanguage() {
        QFETCH(QString, page);
        QFETCH(QString, english);
        QFETCH(QString, german);
        ScreenFixture f;
        // followLocale is called before any page is built.
        followLocale(f);
        f.state.currentUser = user();
        auto* hub = f.show(new SettingsScreen(f.context));
        // "settings" means the hub itself is the top page, so no entry is tapped.
        SettingsEntry* entry = page == u"settings"          ? nullptr
                               : page == u"personalization" ? hub->personalizationEntry()
                                                            : hub->privacyEntry();
        if (entry) tap(entry);
        // qobject_cast checks that each page, the hub included, is a SettingsPageFrame with a
        // header().
        auto* frame = qobject_cast<SettingsPageFrame*>(f.navigator->top());
        QVERIFY(frame);
        QCOMPARE(frame->header()->title(), english);

        // German is set after the page is open; frame is the same pointer, so the title has to
        // change in place, without a new page.
        awaitTask(f.locale.setLocale(QLocale(QLocale::German)));
        QCOMPARE(frame->header()->title(), german);
        // The voice entry and the language entry share the German word.
        QCOMPARE(hub->voiceEntry()->titleLabel()->text(), QStringLiteral("Sprache & Video"));
        QCOMPARE(hub->languageEntry()->titleLabel()->text(), QStringLiteral("Sprache"));
    }

    void logOutLeavesNoPageAbove_data() {
        QTest::addColumn<bool>("refreshToken");
        QTest::newRow("refresh token stored") << true;
        QTest::newRow("no refresh token") << false;
    }
    void logOutLeavesNoPageAbove() {
        QFETCH(bool, refreshToken);
        ScreenFixture f;
        // The scripted service answers the logout call with 200.
        f.service.reply("POST", "/auth/logout", scripted::Reply::json(200));
        f.state.currentUser = user();
        // An access token is always stored; the refresh token only in one row.
        awaitTask(SecureStorage::write(QStringLiteral("access_token"), QStringLiteral("a")));
        if (refreshToken) awaitTask(SecureStorage::write(QStringLiteral("refresh_token"), QStringLiteral("r")));
        // Root widget, an unrelated page, then the settings screen: depth 3, so log out has to
        // unwind more than one page.
        f.show(new QWidget);
        detach(f.navigator->push(new QWidget));
        auto* screen = new SettingsScreen(f.context);
        detach(f.navigator->push(screen));
        QCOMPARE(f.navigator->depth(), 3);

        tap(screen->logOutEntry());
        // Every page above the root is popped.
        QTRY_COMPARE(f.navigator->depth(), 1);
        QVERIFY(!f.state.currentUser);
        // f.store has no entries left afterwards.
        QVERIFY(f.store->entries().empty());
        const auto sent = f.service.requestsTo("POST", "/auth/logout");
        // The logout call is made only when a refresh token exists, and its body carries that
        // token.
        QCOMPARE(int(sent.size()), refreshToken ? 1 : 0);
        if (refreshToken) QCOMPARE(sent.at(0).json(), Json({{"refreshToken", "r"}}));
    }

    // The hub in the theme's page colour; the language dialog over it, its card unshaded on the shaded page.
    void render() {
        ScreenFixture f;
        f.state.currentUser = user(QStringLiteral("Mara K."));
        auto* screen = f.show(new SettingsScreen(f.context));
        const ThemeTokens& theme = f.theme.tokens();
        const QImage hub = f.grab(nullptr, QStringLiteral("settings-hub.png"));
        // Pixel (4,4) of the grabbed window must be the page colour background2.
        QCOMPARE(hub.pixelColor(4, 4), QColor::fromRgba(theme.background2));
        tap(screen->languageEntry());
        auto* d = dialog<LanguageDialog>(f);
        QVERIFY(d);
        const QImage shaded = f.grab(nullptr, QStringLiteral("settings-language-dialog.png"));
        // The expected shade is made by painting black at alpha 140 over background2 in a
        // one-pixel image, so the comparison uses QPainter's own blending and rounding.
        QImage expected(1, 1, QImage::Format_ARGB32);
        expected.fill(QColor::fromRgba(theme.background2));
        QPainter(&expected).fillRect(0, 0, 1, 1, QColor(0, 0, 0, 140));
        QCOMPARE(shaded.pixelColor(4, 4), expected.pixelColor(0, 0));
        // A point 24 px in from the dialog's bottom-right corner, mapped into window coordinates,
        // lies inside the card, which must show background3 without the shade.
        const QPoint inCard = d->mapTo(&f.window, QPoint(d->width() - 24, d->height() - 24));
        QCOMPARE(shaded.pixelColor(inCard), QColor::fromRgba(theme.background3));
    }
};

// QTEST_MAIN builds the application and runs each private slot, with each _data slot feeding its
// test; the .moc include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestSettingsScreen)
#include "test_settings_screen.moc"
