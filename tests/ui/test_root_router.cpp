#include "core/memory_secure_store.h"
#include "core/preferences.h"
#include "core/secure_storage.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "root/app_lock_gate.h"
#include "root/qalmora_app.h"
#include "root/root_router.h"
#include "screens/app_context.h"
#include "screens/auth/auth_screen.h"
#include "screens/home/home_shell.h"
#include "screens/lock/lock_screen.h"
#include "screens/update_required_screen.h"
#include "screens/voice/incoming_call_screen.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/settle_requests.h"
#include "theme/recording_theme_api.h"
#include "theme/theme_provider.h"
#include "ui/fake_session.h"
#include "widgets/navigator.h"
#include "widgets/page_header.h"

#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "support/qt_test.h"

using namespace std::chrono_literals;
using Screen = RootRouter::Screen;

Q_DECLARE_METATYPE(RouterInputs)
Q_DECLARE_METATYPE(RootRouter::Screen)

namespace {

RouterInputs signedIn() {
    RouterInputs in;
    in.signedIn = true;
    return in;
}

struct Fixture {
    FakeClock clock;
    std::shared_ptr<ThemeApiLog> log = std::make_shared<ThemeApiLog>();
    ThemeProvider theme{std::make_unique<RecordingThemeApi>(log), clock};
    FakeSession session;
    LocaleProvider locale;
    AppContext context{session.state(), theme, locale};
    // What the screens asked of the state (it points at a closed port) is refused by then.
    ~Fixture() { settleRequests(session.state().api); }
};

// The real root window over a session the test sets; `session` points into the window.
struct Window {
    FakeSession* session = nullptr;
    std::unique_ptr<QalmoraApp> app;
    explicit Window(RouterInputs start) {
        QalmoraApp::Dependencies deps{
            [] { return std::make_unique<RecordingThemeApi>(); },
            [this, start] {
                auto made = std::make_unique<FakeSession>();
                made->inputs = start;
                session = made.get();
                return FakeSession::owned(std::move(made));
            },
        };
        app = std::make_unique<QalmoraApp>(deps);
        app->resize(800, 600);
        app->show();
        app->activateWindow();
        if (!QTest::qWaitForWindowActive(app.get())) qWarning("the test window did not become active");
    }
    // The refusals of what the screens asked land while the window is still whole.
    ~Window() {
        if (session) settleRequests(session->state().api);
    }
    RootRouter* router() const { return app->lockGate()->router(); }
    Navigator* nav() const { return app->navigator(); }
};

// A page with the page header, as the pushed pages have it.
QWidget* headedPage(PageHeader** header = nullptr) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* made = new PageHeader(QStringLiteral("page"), page);
    column->addWidget(made);
    column->addStretch();
    if (header) *header = made;
    return page;
}

// Lets the router's window draw a frame and run what was queued after it.
void drawFrame(QWidget* window) {
    window->repaint();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

}  // namespace

class TestRootRouter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        Preferences::useFile(QString());
        // An empty store that answers at once: no PIN, so the gate shows the router from the first frame.
        SecureStorage::setBackend(std::make_shared<MemorySecureStore>());
    }

    void decisions_data() {
        QTest::addColumn<RouterInputs>("inputs");
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QString>("channel");
        const VersionTooOldInfo old{QStringLiteral("2.0.0"), QStringLiteral("https://example.invalid/get")};
        RouterInputs in;
        in.bootstrapping = true;
        QTest::newRow("bootstrapping") << in << Screen::Spinner << QString();
        in.signedIn = true;
        in.versionTooOld = old;
        in.firstRingingChannelId = QStringLiteral("c1");
        QTest::newRow("bootstrapping beats everything") << in << Screen::Spinner << QString();
        in = {};
        QTest::newRow("signed out") << in << Screen::SignIn << QString();
        in.versionTooOld = old;
        in.firstRingingChannelId = QStringLiteral("c1");
        QTest::newRow("signed out never sees update-required") << in << Screen::SignIn << QString();
        in = signedIn();
        in.versionTooOld = old;
        in.firstRingingChannelId = QStringLiteral("c1");
        QTest::newRow("too old beats a ringing call") << in << Screen::UpdateRequired << QString();
        in = signedIn();
        QTest::newRow("signed in, quiet") << in << Screen::Home << QString();
        in.firstRingingChannelId = QStringLiteral("c7");
        QTest::newRow("ringing call") << in << Screen::IncomingCall << QStringLiteral("c7");
    }
    void decisions() {
        QFETCH(RouterInputs, inputs);
        QFETCH(Screen, screen);
        QFETCH(QString, channel);
        const auto d = RootRouter::decide(inputs);
        QCOMPARE(d.screen, screen);
        QCOMPARE(d.ringingChannelId, channel);
        QCOMPARE(d.versionTooOld.has_value(), screen == Screen::UpdateRequired);
    }

    void screenIsReplacedOnlyWhenItsKindChanges() {
        Fixture f;
        f.session.inputs.bootstrapping = true;
        RootRouter router(f.session, f.context);
        QCOMPARE(router.currentScreen(), Screen::Spinner);

        f.session.set(signedIn());
        QCOMPARE(router.currentScreen(), Screen::Home);
        QPointer<QWidget> home = router.currentWidget();
        f.session.notify();
        QCOMPARE(router.currentWidget(), home.data());

        RouterInputs ringing = signedIn();
        ringing.firstRingingChannelId = QStringLiteral("older");
        f.session.set(ringing);
        QCOMPARE(router.currentScreen(), Screen::IncomingCall);
        QPointer<QWidget> call = router.currentWidget();
        QCOMPARE(qobject_cast<IncomingCallScreen*>(call.data())->channelId(), QStringLiteral("older"));

        // The older call is dismissed; the other one keeps the same screen with new data.
        ringing.firstRingingChannelId = QStringLiteral("newer");
        f.session.set(ringing);
        QCOMPARE(router.currentWidget(), call.data());
        QCOMPARE(qobject_cast<IncomingCallScreen*>(call.data())->channelId(), QStringLiteral("newer"));

        RouterInputs old = signedIn();
        old.versionTooOld = VersionTooOldInfo{QStringLiteral("3.1.0"), std::nullopt};
        f.session.set(old);
        QCOMPARE(router.currentScreen(), Screen::UpdateRequired);
        QCOMPARE(qobject_cast<UpdateRequiredScreen*>(router.currentWidget())->info().latestVersion,
                 QStringLiteral("3.1.0"));

        f.session.set({});
        QCOMPARE(router.currentScreen(), Screen::SignIn);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(router.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
        QVERIFY(!home);
        QVERIFY(!call);
    }

    void accountThemeOncePerSignInAfterTheFirstHomeFrame() {
        Fixture f;
        f.session.inputs.bootstrapping = true;
        RootRouter router(f.session, f.context);
        router.resize(640, 480);
        router.show();
        drawFrame(&router);

        // Start with a stored sign-in: spinner, then home, then one request after the home's first frame.
        f.session.set(signedIn());
        QCOMPARE(f.log->loads, 0);
        drawFrame(&router);
        QCOMPARE(f.log->loads, 1);

        // More notifications and frames while home is shown request nothing.
        f.session.notify();
        drawFrame(&router);
        QCOMPARE(f.log->loads, 1);

        // A call rings and ends: still the same sign-in.
        RouterInputs ringing = signedIn();
        ringing.firstRingingChannelId = QStringLiteral("c1");
        f.session.set(ringing);
        drawFrame(&router);
        f.session.set(signedIn());
        drawFrame(&router);
        QCOMPARE(f.log->loads, 1);

        // Sign-out and a new sign-in request it again.
        f.session.set({});
        drawFrame(&router);
        QVERIFY(!router.themeLoaded());
        f.session.set(signedIn());
        drawFrame(&router);
        QCOMPARE(f.log->loads, 2);
    }

    void accountThemeWaitsWhileACallIsShownFirst() {
        Fixture f;
        RouterInputs ringing = signedIn();
        ringing.firstRingingChannelId = QStringLiteral("c1");
        f.session.inputs = ringing;
        RootRouter router(f.session, f.context);
        router.show();
        drawFrame(&router);
        QCOMPARE(f.log->loads, 0);
        f.session.set(signedIn());
        drawFrame(&router);
        QCOMPARE(f.log->loads, 1);
    }

    void accountThemeAppliesWhatTheServiceHolds() {
        Fixture f;
        auto* api = new RecordingThemeApi(f.log);
        api->loadReply = [] { return ApiResponse{200, Json{{"tokens", ThemeTokens::lightPreset().toJson()}}}; };
        ThemeProvider theme{std::unique_ptr<ThemeAccountApi>(api), f.clock};
        f.session.inputs = signedIn();
        AppContext context{f.session.state(), theme, f.locale};
        RootRouter router(f.session, context);
        router.show();
        drawFrame(&router);
        QCOMPARE(theme.tokens(), ThemeTokens::lightPreset());
    }

    // At sign-out the look returns to the defaults: the theme, font and wallpaper, the saved themes, the stored copy
    // and a save still waiting are the account's, and an account load still under way is ignored when it answers.
    void signOutReturnsTheLookToTheDefaults() {
        Fixture f;
        auto* api = new RecordingThemeApi(f.log);
        api->holdLoad = std::make_shared<Completer<>>();
        api->loadReply = [] { return ApiResponse{200, Json{{"tokens", ThemeTokens::lightPreset().toJson()}}}; };
        const std::shared_ptr<Completer<>> hold = api->holdLoad;
        ThemeProvider theme{std::unique_ptr<ThemeAccountApi>(api), f.clock};
        AppContext context{f.session.state(), theme, f.locale};
        ThemeTokens own = ThemeTokens::darkPreset();
        own.name = QStringLiteral("Alice's");
        own.fontFamily = QStringLiteral("Lora");
        own.wallpaperUrl = QStringLiteral("https://example.invalid/alice.png");
        own.accent = 0xFF00AA55;
        f.session.inputs = signedIn();
        RootRouter router(f.session, context);
        router.show();
        drawFrame(&router);
        QCOMPARE(f.log->loads, 1);  // the account's load, held
        theme.addPreset(own);
        awaitTask(theme.apply(own));
        QVERIFY(theme.pendingSave());

        f.session.set({});
        QCOMPARE(router.currentScreen(), Screen::SignIn);
        QCOMPARE(theme.tokens(), ThemeTokens::darkPreset());
        QCOMPARE(theme.presets().size(), std::size_t(2));
        QVERIFY(!Preferences::getString(QStringLiteral("active_theme")));
        QVERIFY(!theme.pendingSave());
        f.clock.advance(ThemeProvider::kSaveDelay);
        QVERIFY2(f.log->saves.empty(), "nothing of the last account is saved after it left");
        // The load that left with the account answers now: it changes nothing.
        hold->complete();
        QCoreApplication::processEvents();
        QCOMPARE(theme.tokens(), ThemeTokens::darkPreset());
    }

    void lifecycle_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<AppLockGate::Lifecycle>("state");
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<bool>("flushed");
        using S = AppLockGate::Lifecycle;
        QTest::newRow("resume signed in") << true << S::Resumed << true << 1 << false;
        QTest::newRow("resume signed out") << false << S::Resumed << true << 0 << false;
        QTest::newRow("inactive") << true << S::Inactive << false << 0 << false;
        QTest::newRow("hidden") << true << S::Hidden << false << 0 << true;
        QTest::newRow("paused") << false << S::Paused << false << 0 << true;
    }
    void lifecycle() {
        QFETCH(bool, signedIn);
        QFETCH(AppLockGate::Lifecycle, state);
        QFETCH(bool, foreground);
        QFETCH(int, refreshes);
        QFETCH(bool, flushed);
        Fixture f;
        f.session.inputs.signedIn = signedIn;
        AppLockGate gate(
            f.theme, [&f]() -> ShellSession& { return f.session; }, [&f]() -> AppContext& { return f.context; });
        // The router is there from the first frame, without a PIN.
        QVERIFY(!gate.loading());
        QVERIFY(gate.router());
        detach(f.theme.apply(ThemeTokens::lightPreset()));
        gate.onLifecycleChanged(state);
        QCOMPARE(f.session.foregroundLog, std::vector<bool>{foreground});
        QCOMPARE(f.session.friendRefreshes, refreshes);
        QCOMPARE(f.session.serverRefreshes, refreshes);
        QCOMPARE(f.log->saves.size(), std::size_t(flushed ? 1 : 0));
        QCOMPARE(f.theme.pendingSave(), !flushed);
    }

    void qtStatesMapToLifecycle() {
        QCOMPARE(AppLockGate::fromQt(Qt::ApplicationActive), AppLockGate::Lifecycle::Resumed);
        QCOMPARE(AppLockGate::fromQt(Qt::ApplicationInactive), AppLockGate::Lifecycle::Inactive);
        QCOMPARE(AppLockGate::fromQt(Qt::ApplicationHidden), AppLockGate::Lifecycle::Hidden);
        QCOMPARE(AppLockGate::fromQt(Qt::ApplicationSuspended), AppLockGate::Lifecycle::Paused);
    }

    // A ringing call covers the shell without replacing it; Esc declines at once; the shell comes back as it was.
    void ringingCallIsShownOverTheShell() {
        Window w(signedIn());
        QPointer<QWidget> home = w.router()->homeShell();
        QVERIFY(qobject_cast<HomeShell*>(home.data()));
        QCOMPARE(w.router()->currentWidget(), home.data());

        w.session->state().ringingCalls.insert(QStringLiteral("c1"));
        RouterInputs ringing = signedIn();
        ringing.firstRingingChannelId = QStringLiteral("c1");
        w.session->set(ringing);
        auto* call = qobject_cast<IncomingCallScreen*>(w.router()->currentWidget());
        QVERIFY(call);
        QCOMPARE(w.router()->homeShell(), home.data());
        QVERIFY(call->isVisible());
        QVERIFY(!home->isVisible());
        QTRY_VERIFY(call->hasFocus());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!w.session->state().ringingCalls.contains(QStringLiteral("c1")));
        w.session->set(signedIn());
        QCOMPARE(w.router()->currentScreen(), Screen::Home);
        QCOMPARE(w.router()->currentWidget(), home.data());
        QVERIFY(home->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(home);
        QVERIFY(!w.router()->findChild<IncomingCallScreen*>());
    }

    // A sign-out that the lock screen did not start closes every page, a lock page on top too (the forgotten-PIN
    // flow, which goes on above the sign-in screen, is driven in the real window by test_window_lifecycle).
    void signOutClosesThePages_data() {
        QTest::addColumn<bool>("lockOnTop");
        QTest::newRow("plain pages") << false;
        QTest::newRow("a lock page on top") << true;
    }
    void signOutClosesThePages() {
        QFETCH(bool, lockOnTop);
        Window w(signedIn());
        AppContext& context = w.app->context();
        QPointer<QWidget> first = headedPage();
        detach(w.nav()->push(first));
        QPointer<QWidget> second =
            lockOnTop ? static_cast<QWidget*>(new LockScreen(context, false, [] {})) : headedPage();
        detach(w.nav()->push(second));
        QCOMPARE(w.nav()->depth(), 3);

        w.session->set({});
        QCOMPARE(w.router()->currentScreen(), Screen::SignIn);
        QCOMPARE(w.nav()->depth(), 1);
        QCOMPARE(w.nav()->top(), w.nav()->rootPage());
        QVERIFY(qobject_cast<AuthScreen*>(w.router()->currentWidget()));
    }

    // Esc leaves the top page through its header's back arrow, which a page may keep to itself.
    void escapeLeavesTheTopPage() {
        Window w(signedIn());
        detach(w.nav()->push(headedPage()));
        PageHeader* guarded = nullptr;
        detach(w.nav()->push(headedPage(&guarded)));
        guarded->setPopsPage(false);
        QSignalSpy back(guarded, &PageHeader::backPressed);
        QTest::keyClick(w.app.get(), Qt::Key_Escape);
        QCOMPARE(back.size(), 1);
        QCOMPARE(w.nav()->depth(), 3);
        w.nav()->pop();
        QTest::keyClick(w.app.get(), Qt::Key_Escape);
        QCOMPARE(w.nav()->depth(), 1);
        // The root page is never left.
        QTest::keyClick(w.app.get(), Qt::Key_Escape);
        QCOMPARE(w.nav()->depth(), 1);
    }

    // A tooltip is a window of its own: it wears the theme's colours and holds its text with room around it whether
    // its widget is in the root window, in another window (the file dialog) or there is none (tooltips on Windows
    // have no parent).
    void tooltipsWearTheThemeWhereverTheyOpen_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("in the window") << QStringLiteral("window");
        QTest::newRow("in a window of its own") << QStringLiteral("own window");
        QTest::newRow("without a widget") << QStringLiteral("none");
    }
    void tooltipsWearTheThemeWhereverTheyOpen() {
        QFETCH(QString, where);
        Window w(signedIn());
        auto* inWindow = new QToolButton(w.app.get());
        inWindow->show();
        QWidget other;
        auto* inOther = new QToolButton(&other);
        other.show();
        QWidget* owner = where == u"window" ? inWindow : where == u"own window" ? &other : nullptr;
        const QString text = QStringLiteral("Schl\u00fcssel kopieren");
        QToolTip::showText(QPoint(200, 200), text, owner == &other ? inOther : owner);
        // The tooltip deletes itself once hidden.
        QPointer<QWidget> tip;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
        QVERIFY(tip);
        QCOMPARE(tip->font().family(), QApplication::font().family());
        QCOMPARE(tip->font().pixelSize(), QApplication::font().pixelSize());
        const QFontMetrics metrics(tip->font());
        QVERIFY2(tip->width() >= metrics.horizontalAdvance(text) + 16 && tip->height() >= metrics.height() + 8,
                 qPrintable(QStringLiteral("%1x%2 for a text of %3x%4")
                                .arg(tip->width())
                                .arg(tip->height())
                                .arg(metrics.horizontalAdvance(text))
                                .arg(metrics.height())));
        const QImage drawn = tip->grab().toImage();
        const MaterialTheme& theme = w.app->themeProvider().theme();
        QCOMPARE(QColor(drawn.pixel(2, drawn.height() / 2)), theme.scheme.surfaceVariant);
        // The dialogs stand on that colour too: the edge tells the tooltip apart from a dialog under it.
        QVERIFY2(
            ThemeProvider::contrastRatio(drawn.pixel(0, drawn.height() / 2), theme.scheme.surfaceVariant.rgba()) >= 2,
            qPrintable(QColor(drawn.pixel(0, drawn.height() / 2)).name()));
        QToolTip::hideText();
        QTRY_VERIFY(!tip || !tip->isVisible());
    }

    void appCreatesTheSharedObjectsInOrderAndThemesTheWindow() {
        Preferences::setString(QStringLiteral("active_theme"), QString::fromUtf8(ThemeTokens::lightPreset().encode()));
        Preferences::setString(QStringLiteral("locale_code"), QStringLiteral("pl"));
        std::vector<QString> created;
        QalmoraApp::Dependencies deps{
            [&] {
                created.push_back(QStringLiteral("theme"));
                return std::make_unique<RecordingThemeApi>();
            },
            [&] {
                created.push_back(QStringLiteral("state"));
                // Still starting: the sign-in screen would return the look to the defaults.
                auto made = std::make_unique<FakeSession>();
                made->inputs.bootstrapping = true;
                return FakeSession::owned(std::move(made));
            },
        };
        {
            QalmoraApp app(deps);
            QCOMPARE(created, (std::vector<QString>{"theme", "state"}));
            QCOMPARE(app.windowTitle(), QStringLiteral("QALMORA"));
            // The stored theme and language are in force from the first frame.
            QCOMPARE(app.themeProvider().tokens(), ThemeTokens::lightPreset());
            QCOMPARE(app.palette().color(QPalette::Window), QColor(0xFFFFFFFFu));
            QCOMPARE(app.activeLanguage(), QStringLiteral("pl"));
            QCOMPARE(L::of(app.lockGate()->router())->localeName(), QStringLiteral("pl"));
            QCOMPARE(app.lockGate()->router()->currentScreen(), Screen::Spinner);
            QCOMPARE(app.navigator()->depth(), 1);
            // A theme change reaches the window.
            detach(app.themeProvider().apply(ThemeTokens::darkPreset()));
            QCOMPARE(app.palette().color(QPalette::Window), QColor(0xFF19191Du));
        }
        Preferences::remove(QStringLiteral("active_theme"));
        Preferences::remove(QStringLiteral("locale_code"));
    }
};

QTEST_MAIN(TestRootRouter)
#include "test_root_router.moc"
