#include "core/memory_secure_store.h"
#include "core/preferences.h"
#include "core/secure_storage.h"
#include "l10n/locale_provider.h"
#include "root/root_router.h"
#include "screens/app_context.h"
#include "screens/home/home_fonts.h"
#include "screens/home/home_shell.h"
#include "screens/home/tactical_top_bar.h"
#include "support/fake_clock.h"
#include "support/settle_requests.h"
#include "theme/font_library.h"
#include "theme/recording_theme_api.h"
#include "theme/theme_provider.h"
#include "ui/fake_session.h"

#include <QFontInfo>
#include <QLabel>

#include "support/qt_test.h"

// What the home shell's first build finds ready. One case in a process of its own: a font family is registered once
// per process, so a case before it could not show whether the sign-in screen had it registered.
class TestHomeFirstBuild : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        Preferences::useFile(QString());
        SecureStorage::setBackend(std::make_shared<MemorySecureStore>());
    }

    void theShellsTypeIsRegisteredWhileTheSignInScreenShows() {
        FakeClock clock;
        ThemeProvider theme{std::make_unique<RecordingThemeApi>(), clock};
        FakeSession session;
        LocaleProvider locale;
        AppContext context{session.state(), theme, locale};
        RootRouter router(session, context);
        router.resize(800, 600);
        router.show();
        QCOMPARE(router.currentScreen(), RootRouter::Screen::SignIn);
        const int registered = font_library::filesRegistered();
        const int onUiThread = font_library::filesRegisteredOnUiThread();

        // Once the sign-in screen is drawn, the shell's three type files are registered, off the UI thread.
        router.repaint();
        QTRY_COMPARE(font_library::filesRegistered(), registered + 3);
        QCOMPARE(font_library::filesRegisteredOnUiThread(), onUiThread);

        RouterInputs signedIn;
        signedIn.signedIn = true;
        session.set(signedIn);
        auto* shell = qobject_cast<HomeShell*>(router.homeShell());
        QVERIFY(shell);
        // The first build registered nothing more, and its top bar shows the bundled type.
        QCOMPARE(font_library::filesRegistered(), registered + 3);
        QCOMPARE(font_library::filesRegisteredOnUiThread(), onUiThread);
        QLabel* mark = nullptr;
        for (QLabel* label : shell->topBar()->findChildren<QLabel*>())
            if (label->text() == TacticalTopBar::kMark) mark = label;
        QVERIFY(mark);
        QCOMPARE(QFontInfo(mark->font()).family(), home_fonts::monoFamily());
        settleRequests(session.state().api);
    }
};

QTEST_MAIN(TestHomeFirstBuild)
#include "test_home_first_build.moc"
