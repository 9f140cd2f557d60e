// The update-required screen: its text from the service's data, the address its button opens, its language.

#include "screens/update_required_screen.h"
#include "support/await_task.h"
#include "support/screen_fixture.h"

#include <qalmora/endpoints.h>

#include "widgets/recording_url_launcher.h"

#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <memory>
#include "support/qt_test.h"

namespace {

// Takes the addresses the screen hands to the browser, for the length of a case.
struct OpenedUrls {
    // Shared, so the case can read what was opened while UrlLauncher holds the same recorder.
    std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
    // Installs the recorder for the case; the destructor removes it so later cases do not see it.
    OpenedUrls() { UrlLauncher::setInstance(launcher); }
    ~OpenedUrls() { UrlLauncher::setInstance(nullptr); }
};

}  // namespace

class TestUpdateRequiredScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void body_data() {
        QTest::addColumn<QString>("latestVersion");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("body");
        // With no latest version, the sentence naming it is left out. Every row shows the running
        // version as 1.0.0.
        QTest::newRow("no latest version")
            << ""
            << "en"
            << "This version of QALMORA (1.0.0) is too old to keep chatting.\nUpdate the app to get back to chatting.";
        QTest::newRow("latest version named")
            << "2.3.1"
            << "en"
            << "This version of QALMORA (1.0.0) is too old to keep chatting. The latest version is 2.3.1.\n"
               "Update the app to get back to chatting.";
        QTest::newRow("German") << "2.3.1"
                                << "de"
                                << "Diese Version von QALMORA (1.0.0) ist zu alt, um weiter zu chatten. Die neueste "
                                   "Version ist 2.3.1.\nAktualisiere die App, um wieder chatten zu können.";
        // The tag is passed through as literal characters in bodyText.
        QTest::newRow("markup stays text") << "<b>2</b>"
                                           << "pl"
                                           << "Ta wersja QALMORA (1.0.0) jest zbyt stara, żeby dalej rozmawiać. "
                                              "Najnowsza wersja to <b>2</b>.\nZaktualizuj aplikację, żeby wrócić do "
                                              "czatu.";
    }
    void body() {
        QFETCH(QString, latestVersion);
        QFETCH(QString, language);
        QFETCH(QString, body);
        ScreenFixture f(language);
        // The info holds the latest version and an optional download address, absent here.
        auto* screen = f.show(new UpdateRequiredScreen({latestVersion, std::nullopt}));
        QCOMPARE(screen->bodyText(), body);
        auto* label = screen->findChild<QLabel*>(QStringLiteral("updateBody"));
        // What the label shows reads the same (its line break is the only markup).
        QTextDocument shown;
        shown.setHtml(label->text());
        QCOMPARE(shown.toPlainText(), body);
        // The title comes from the same localization table, per row language.
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("updateTitle"))->text(), lookupL(language).updateTitle());
    }

    void downloadOpensTheAddress_data() {
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("downloadUrl");
        QTest::addColumn<QUrl>("opened");
        QTest::newRow("the service's address")
            << true << "https://example.invalid/get?v=2" << QUrl(QStringLiteral("https://example.invalid/get?v=2"));
        // The fallback address whenever the given one is not opened.
        const QUrl page(QString::fromLatin1(endpoints::kWebPage));
        QTest::newRow("none: the service web page") << false << "" << page;
        // Only plain web addresses are opened; anything else from the service gives the web page.
        QTest::newRow("a local file") << true << "file:///etc/passwd" << page;
        QTest::newRow("a script") << true << "javascript:alert(1)" << page;
        QTest::newRow("another scheme") << true << "smb://host/share" << page;
        QTest::newRow("empty") << true << "" << page;
        // A download address in the clear could be swapped on its way: only https is opened.
        QTest::newRow("http") << true << "http://example.invalid/x" << page;
        // The scheme alone is not enough: an https address with an empty host also falls back.
        QTest::newRow("https without a host") << true << "https:///x" << page;
    }
    void downloadOpensTheAddress() {
        QFETCH(bool, given);
        QFETCH(QString, downloadUrl);
        QFETCH(QUrl, opened);
        // Declared before the screen, so clicks reach the recorder, and it is destroyed after the
        // fixture.
        OpenedUrls browser;
        ScreenFixture f;
        auto* screen = f.show(new UpdateRequiredScreen(
            {QStringLiteral("2.0.0"), given ? std::optional<QString>(downloadUrl) : std::nullopt}));
        auto* button = screen->findChild<QPushButton*>(QStringLiteral("updateDownload"));
        QCOMPARE(button->text(), QStringLiteral("Download update"));
        QTest::mouseClick(button, Qt::LeftButton);
        // Exactly one address opened, equal to the expected one.
        QCOMPARE(browser.launcher->opened, QList<QUrl>{opened});
        // The screen stays as it was; a second press opens it again.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(browser.launcher->opened.size(), 2);
        QVERIFY(screen->isVisible());
    }

    void newDataAndLanguageRedrawInPlace() {
        ScreenFixture f;
        auto* screen = f.show(new UpdateRequiredScreen({QString(), std::nullopt}));
        // Fetched once: the checks below read the same label object after each update.
        auto* label = screen->findChild<QLabel*>(QStringLiteral("updateBody"));
        // New data rewrites the existing label without a new screen.
        screen->setInfo({QStringLiteral("9.9.9"), std::nullopt});
        QVERIFY(label->text().contains(QStringLiteral("The latest version is 9.9.9.")));

        f.setLanguage(QStringLiteral("de"));
        // QTRY because the language change may reach the screen through the event loop.
        QTRY_COMPARE(screen->findChild<QPushButton*>(QStringLiteral("updateDownload"))->text(),
                     QStringLiteral("Update herunterladen"));
        QVERIFY(label->text().contains(QStringLiteral("Die neueste Version ist 9.9.9.")));
    }

    // Fixed colours, whatever the theme: the dark background, the red icon and button, white title.
    void render() {
        ScreenFixture f;
        // The light theme is applied first, so the fixed colours are checked against a theme they
        // must not follow.
        awaitTask(f.theme.apply(ThemeTokens::lightPreset()));
        auto* screen = f.show(new UpdateRequiredScreen({QStringLiteral("2.0.0"), std::nullopt}));
        const QImage shot = f.grab(nullptr, QStringLiteral("update-required.png"));
        // The window pixel at (4, 4) must match a fixed ARGB value.
        QCOMPARE(shot.pixelColor(4, 4), QColor(0xFF0B0B0Du));
        auto* button = screen->findChild<QPushButton*>(QStringLiteral("updateDownload"));
        // A point 8 pixels in from the button's right edge, at half its height, in window
        // coordinates.
        const QPoint inButton = button->mapTo(&f.window, QPoint(button->width() - 8, button->height() / 2));
        QCOMPARE(shot.pixelColor(inButton), QColor(0xFFE8384Fu));
    }
};

// Creates the application and runs each private slot as a test.
QTEST_MAIN(TestUpdateRequiredScreen)
#include "test_update_required_screen.moc"
