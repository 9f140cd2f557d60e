// What outlives what in the real window: leaving the home shell, the lock flows, read marks, drafts and renamed
// channels, each driven through the window's widgets against the stateful reference service.

#include "core/app_lock.h"
#include "core/memory_secure_store.h"
#include "core/preferences.h"
#include "core/secure_storage.h"
#include "l10n/l.h"
#include "reference/gateway_hub.h"
#include "reference/reference_service.h"
#include "reference/service_model.h"
#include "root/app_lock_gate.h"
#include "root/qalmora_app.h"
#include "root/root_router.h"
#include "root/state_shell_session.h"
#include "screens/app_context.h"
#include "screens/auth/auth_screen.h"
#include "screens/chat/chat_view.h"
#include "screens/chat/message_list_model.h"
#include "screens/friends/friends_screen.h"
#include "screens/home/dialogs/create_or_join_server_dialog.h"
#include "screens/home/home_shell.h"
#include "screens/home/own_avatar.h"
#include "screens/home/presence_dot.h"
#include "screens/home/rail_icon.h"
#include "screens/home/section_slot.h"
#include "screens/home/server_rail.h"
#include "screens/home/status_menu.h"
#include "screens/home/tactical_tab.h"
#include "screens/home/tactical_top_bar.h"
#include "screens/lock/lock_keypad.h"
#include "screens/lock/lock_screen.h"
#include "screens/profile/profile_screen.h"
#include "screens/settings/privacy_screen.h"
#include "screens/settings/settings_entry.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/two_factor_setup_dialog.h"
#include "screens/sidebars/channel_tile.h"
#include "screens/sidebars/home_sidebar.h"
#include "screens/update_required_screen.h"
#include "screens/voice/voice_panel.h"
#include "state/app_state.h"
#include "theme/rest_theme_account_api.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include "support/await_task.h"
#include "support/qt_test.h"
#include "window_peer.h"

#include <memory>

namespace {

// QVERIFY only returns from this helper, so on a null or hidden widget the failure is recorded and
// no click is sent, but the calling test keeps running. The press lands on the widget's centre.
void click(QWidget* widget) {
    QVERIFY(widget);
    QVERIFY2(widget->isVisible(), qPrintable(widget->objectName()));
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// One signed-in user in the real root window, against its own reference service.
class Window {
public:
    // The shared store becomes the secure-storage backend before the app is built, so anything the
    // app keeps there lands in this window's store, where tests can read it through entries() or
    // make it throw through onCall. The service listens before its REST base and gateway URL are
    // read.
    explicit Window(ReferenceServiceOptions options = {}) : service(options) {
        SecureStorage::setBackend(store);
        Preferences::useFile(QString());
        service.listen();
        const QString rest = service.restBase(), gateway = service.gatewayUrl();
        // Both factories capture the URLs by value, so they stay valid however long the app keeps
        // them. One builds the theme account API over its own ApiClient; the other builds an owned
        // session against both endpoints.
        QalmoraApp::Dependencies deps{
            [rest]() -> std::unique_ptr<ThemeAccountApi> {
                return std::make_unique<RestThemeAccountApi>(std::make_unique<ApiClient>(rest));
            },
            [rest, gateway] { return AppStateSession::owned(rest, gateway); },
        };
        app = std::make_unique<QalmoraApp>(deps);
        app->resize(1280, 720);
        app->show();
        app->activateWindow();
    }
    // The app is reset first, so the window and its session go away while the service and store
    // still exist. A fresh store then replaces this one as the backend, so SecureStorage no longer
    // points at a store that is about to be destroyed.
    ~Window() {
        app.reset();
        SecureStorage::setBackend(std::make_shared<MemorySecureStore>());
    }

    // Registers `name` on the sign-in screen; true once the home shell shows.
    bool signUp(const QString& name) {
        // Each step waits with a timeout and gives false instead of failing, so the caller's
        // QVERIFY reports it. The register form is reached through authSwitch when the screen is
        // in sign-in mode, and every account gets the same password. Because of the short-circuit,
        // the gateway wait runs only once the home shell shows. True therefore also means the
        // gateway has identified at least one connection, which the tests that push gateway events
        // to this user depend on.
        if (!QTest::qWaitFor([&] { return router()->currentScreen() == RootRouter::Screen::SignIn; }, 10000))
            return false;
        auto* auth = qobject_cast<AuthScreen*>(router()->currentWidget());
        if (!auth) return false;
        if (!auth->isRegisterMode()) auth->findChild<QPushButton*>(QStringLiteral("authSwitch"))->click();
        auth->findChild<QLineEdit*>(QStringLiteral("usernameInput"))->setText(name);
        auth->findChild<QLineEdit*>(QStringLiteral("passwordInput"))->setText(QStringLiteral("correct-horse-1"));
        QTest::mouseClick(auth->findChild<QPushButton*>(QStringLiteral("authSubmit")), Qt::LeftButton);
        return QTest::qWaitFor([&] { return router()->currentScreen() == RootRouter::Screen::Home && shell(); },
                               15000) &&
               QTest::qWaitFor([&] { return service.gateway().identifiedConnections() > 0; }, 10000);
    }

    // The router is reached through the lock gate on every call, so it reflects whatever the gate
    // currently holds.
    RootRouter* router() const { return app->lockGate()->router(); }
    // Null whenever the router has no home shell, for example after a sign-out.
    HomeShell* shell() const { return qobject_cast<HomeShell*>(router()->homeShell()); }
    AppState& state() const { return app->context().state; }
    Navigator* navigator() const { return app->navigator(); }
    // The window's own overlay host, where dialogs, sheets and menus are counted and looked up.
    OverlayHost* overlays() const { return OverlayHost::of(app.get()); }
    // Empty once no user is signed in. Tests that need the id after a sign-out therefore read it
    // beforehand.
    QString userId() const { return state().currentUser ? state().currentUser->id : QString(); }

    // Null when the navigator's top page is of another type, which lets it serve directly as a
    // wait condition.
    template <class T>
    T* topPage() const {
        return qobject_cast<T*>(navigator()->top());
    }

    // The same pointer is installed as the SecureStorage backend, so test hooks on it see the
    // app's reads and removals.
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    ReferenceService service;
    std::unique_ptr<QalmoraApp> app;
};

// The settings hub from the rail's gear, then its privacy page.
PrivacyScreen* openPrivacy(Window& w) {
    // The servers tab is selected first so that the rail, and its settings tile, is in view; click
    // refuses hidden widgets.
    click(w.shell()->topBar()->tab(TopSection::servers));
    click(w.shell()->rail()->settingsTile());
    // Null when the settings hub does not appear within five seconds.
    if (!QTest::qWaitFor([&] { return w.topPage<SettingsScreen>() != nullptr; }, 5000)) return nullptr;
    click(w.topPage<SettingsScreen>()->privacyEntry());
    (void)QTest::qWaitFor([&] { return w.topPage<PrivacyScreen>() != nullptr; }, 5000);
    return w.topPage<PrivacyScreen>();
}

// A server made from the rail's add tile; true once the shell has selected it.
bool createServer(Window& w, const QString& name) {
    // Unlike click, these presses skip the visibility check.
    QTest::mouseClick(w.shell()->topBar()->tab(TopSection::servers), Qt::LeftButton);
    QTest::mouseClick(w.shell()->rail()->addTile(), Qt::LeftButton);
    // The dialog has to be the top overlay, not just any open one, before its name field is
    // filled.
    if (!QTest::qWaitFor([&] { return qobject_cast<CreateOrJoinServerDialog*>(w.overlays()->topContent()); }, 5000))
        return false;
    auto* create = qobject_cast<CreateOrJoinServerDialog*>(w.overlays()->topContent());
    create->nameInput()->setText(name);
    // Return in the name field submits the dialog.
    QTest::keyClick(create->nameInput(), Qt::Key_Return);
    // Success is judged only by selectedServerId holding some value within ten seconds.
    return QTest::qWaitFor([&] { return w.shell()->shellState().selectedServerId.has_value(); }, 10000);
}

// Taps the digits of `pin` on a lock page's keypad; false when a key is missing or stays disabled.
bool enterPin(LockScreen* lock, const QString& pin) {
    // A null page gives false at once. An empty PIN taps nothing and gives true.
    if (!lock) return false;
    for (QChar digit : pin) {
        QAbstractButton* key = lock->keypad()->key(digit);
        // Before each tap it waits up to five seconds for the key to be enabled and visible, since
        // the keypad can be out of use between steps. A digit the keypad has no key for gives
        // false.
        if (!key || !QTest::qWaitFor([&] { return key->isEnabled() && key->isVisible(); }, 5000)) return false;
        QTest::mouseClick(key, Qt::LeftButton, {}, key->rect().center());
    }
    return true;
}

// The ways out of the home shell. From the check further down, VersionTooOld ends on the
// update-required screen and the rest on sign-in.
enum class Leave { LogOut, Banned, ForceLogout, VersionTooOld };
// What is open in the shell at the moment it is left.
enum class Opened { TwoFactorDialog, StatusMenu, CreateServerDialog, SettingsPage };

}  // namespace

// Needed so these enums can be QtTest data columns and read back with QFETCH.
Q_DECLARE_METATYPE(Leave)
Q_DECLARE_METATYPE(Opened)

class TestWindowLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each _data slot supplies rows to its namesake, and QtTest runs the test once per row.
    // messageWhoseEchoIsLostShowsOnce has no data slot and runs once.
    void leavingHomeClosesEverything_data();
    void leavingHomeClosesEverything();
    void lockFlows_data();
    void lockFlows();
    void aTapStartsOneAction_data();
    void aTapStartsOneAction();
    void noDraftCrossesAccounts_data();
    void noDraftCrossesAccounts();
    void readOnlyWhileInSight_data();
    void readOnlyWhileInSight();
    void openViewsFollowARename_data();
    void openViewsFollowARename();
    void refusedSessionSignsOut_data();
    void refusedSessionSignsOut();
    void chosenStatusIsSentAgainAfterReconnect_data();
    void chosenStatusIsSentAgainAfterReconnect();
    void ringingCallShowsOverPages_data();
    void ringingCallShowsOverPages();
    void friendsEntryFollowsTheFriendsScreen_data();
    void friendsEntryFollowsTheFriendsScreen();
    void messageWhoseEchoIsLostShowsOnce();
};

// The connection drops right after a message went out, taking its echo with it; the service has the message. Once
// the connection is back, the sender's list shows it once, as the service's and sent, and so does the peer's.
void TestWindowLifecycle::messageWhoseEchoIsLostShowsOnce() {
    // Ana signs up in the window; bob is a second client in a child process, against the same
    // service.
    Window w;
    QVERIFY(w.signUp(QStringLiteral("ana")));
    window_peer::PeerProcess bob(w.service);
    const Json bobState = bob.call(Json{{"op", "register"}, {"username", "bob"}, {"password", "battery-staple-2"}});
    const QString bobId = json::toQString(bobState.at("user").at("id").get<std::string>());
    QVERIFY(createServer(w, QStringLiteral("Harbour")));
    // The new server's id, taken from what the shell selected after creating it.
    const QString serverId = *w.shell()->shellState().selectedServerId;
    // The invite is made through the API of ana's own session rather than through a widget.
    ApiResponse invite = awaitTask(w.state().api.createInvite(serverId, {}));
    bob.call(Json{{"op", "joinInvite"}, {"code", json::requireString(invite.body, "code").toStdString()}});
    bob.call(Json{{"op", "refreshMembers"}, {"serverId", serverId.toStdString()}});
    // Creating the server leaves a chat view in the content slot, whose channel is used
    // throughout.
    QTRY_VERIFY(qobject_cast<ChatView*>(w.shell()->contentSlot()->view()));
    auto* chat = qobject_cast<ChatView*>(w.shell()->contentSlot()->view());
    const QString channelId = chat->channel().id;
    QTRY_VERIFY(chat->isVisible());
    // Bob is among the members the message goes to.
    QTRY_VERIFY_WITH_TIMEOUT(w.state().recipientIdsFor(chat->channel()).contains(bobId), 10000);

    const QString anaId = w.userId();
    // Only frames to this device are cut, so bob's copy of the message is still delivered.
    const QString anaDevice = w.state().deviceId.value_or(QString());
    bool cut = false;
    // A true return drops the frame. The cut flag limits this to the first MESSAGE_CREATE bound
    // for ana. Her connections are closed from a zero-delay timer, so the close runs after the
    // gateway has left this hook.
    w.service.gateway().dropOutgoing = [&](const QString& device, const Json& frame) {
        if (cut || device != anaDevice || frame.at("t") != "MESSAGE_CREATE") return false;
        cut = true;
        QTimer::singleShot(0, &w.service, [&] { w.service.gateway().closeUser(anaId); });
        return true;
    };
    const QString text = QStringLiteral("did this arrive?");
    chat->composer()->setText(text);
    QTest::keyClick(chat->composer(), Qt::Key_Return);
    // Set by the hook, this shows the echo really was dropped before the reconnect starts.
    QTRY_VERIFY_WITH_TIMEOUT(cut, 10000);
    // Cleared so that the frames after the reconnect reach ana again.
    w.service.gateway().dropOutgoing = nullptr;
    QString serviceId;
    // The service's own record of the message, found by author. Ana sent only this one, so there
    // is a single match.
    for (const auto& [id, m] : w.service.model().messages)
        if (m.authorId == anaId) serviceId = id;
    QVERIFY(!serviceId.isEmpty());

    // Back: "READY" reloads the open channel, whose history holds the message.
    MessageListModel& model = chat->messageModel();
    // Exactly one row whose id is the service's: the local row was replaced by the reloaded one,
    // not shown next to it.
    QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() == 1 && model.messageAt(0).id == serviceId, 15000);
    // The row counts as sent and confirmed, not as failed, on both the model and the state.
    QCOMPARE(model.sendStatusAt(0), std::optional(SendStatus::confirmed));
    QVERIFY(!model.failedAt(0));
    QCOMPARE(model.messageAt(0).plaintext, text);
    QVERIFY(!w.state().isMessageFailed(model.messageAt(0).id));

    // Bob waits until he has the message, then counts every message with this text in the channel.
    // The count must be exactly one.
    const Json seen = bob.waitFor([&](const Json& state) {
        return window_peer::messageWithText(state, channelId.toStdString(), text.toStdString()) != nullptr;
    });
    int shown = 0;
    for (const Json& m : seen.at("messages").at(channelId.toStdString())) shown += m.at("text") == text.toStdString();
    QCOMPARE(shown, 1);
    QCOMPARE(model.rowCount(), 1);
}

// Each row pairs an open dialog, menu or page with a way out of the home shell. Rows that share a
// pair are not repeated.
void TestWindowLifecycle::leavingHomeClosesEverything_data() {
    QTest::addColumn<Opened>("opened");
    QTest::addColumn<Leave>("leave");
    QTest::newRow("log-out over the two-factor set-up") << Opened::TwoFactorDialog << Leave::LogOut;
    QTest::newRow("ban over the two-factor set-up") << Opened::TwoFactorDialog << Leave::Banned;
    QTest::newRow("forced sign-out over the status menu") << Opened::StatusMenu << Leave::ForceLogout;
    QTest::newRow("ban over the create-server dialog") << Opened::CreateServerDialog << Leave::Banned;
    QTest::newRow("update notice over the two-factor set-up") << Opened::TwoFactorDialog << Leave::VersionTooOld;
    QTest::newRow("update notice over the status menu") << Opened::StatusMenu << Leave::VersionTooOld;
    QTest::newRow("update notice over a settings page") << Opened::SettingsPage << Leave::VersionTooOld;
}

// Whatever was open over the shell must be gone once the router has moved to another screen.
void TestWindowLifecycle::leavingHomeClosesEverything() {
    QFETCH(Opened, opened);
    QFETCH(Leave, leave);
    Window w;
    QVERIFY(w.signUp(QStringLiteral("ana")));

    switch (opened) {
        case Opened::TwoFactorDialog: {
            PrivacyScreen* privacy = openPrivacy(w);
            QVERIFY(privacy);
            // The two-factor button is enabled only after some delay, so the test waits before
            // clicking it.
            QTRY_VERIFY(privacy->twoFactorButton()->isEnabled());
            click(privacy->twoFactorButton());
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TwoFactorSetupDialog*>(w.overlays()->topContent()), 5000);
            break;
        }
        case Opened::StatusMenu:
            click(w.shell()->topBar()->tab(TopSection::servers));
            // The presence dot on the rail's own avatar opens the status menu.
            click(w.shell()->rail()->ownAvatar()->dot());
            QTRY_VERIFY(StatusMenu::current(w.app.get()));
            break;
        case Opened::CreateServerDialog:
            click(w.shell()->topBar()->tab(TopSection::servers));
            click(w.shell()->rail()->addTile());
            QTRY_VERIFY(qobject_cast<CreateOrJoinServerDialog*>(w.overlays()->topContent()));
            break;
        case Opened::SettingsPage:
            QVERIFY(openPrivacy(w));
            break;
    }

    // Read while the user is still signed in, since userId() is empty afterwards.
    const QString userId = w.userId();
    switch (leave) {
        case Leave::LogOut:
            // The logout task is started but not awaited; the screen change below is what the test
            // waits for.
            detach(w.state().logout());
            break;
        case Leave::Banned:
            // The reason given here must come back in the sign-in screen's error line.
            w.service.gateway().sendToUsers({userId}, QStringLiteral("BANNED"), Json{{"reason", "spam"}});
            break;
        case Leave::ForceLogout:
            w.service.gateway().sendToUsers({userId}, QStringLiteral("FORCE_LOGOUT"), Json::object());
            break;
        case Leave::VersionTooOld:
            w.service.gateway().sendToUsers({userId}, QStringLiteral("VERSION_TOO_OLD"),
                                            Json{{"latestVersion", "9.0.0"}});
            break;
    }
    const auto expected =
        leave == Leave::VersionTooOld ? RootRouter::Screen::UpdateRequired : RootRouter::Screen::SignIn;
    // Ten seconds allows for the gateway frame to travel and the router to switch.
    QTRY_COMPARE_WITH_TIMEOUT(w.router()->currentScreen(), expected, 10000);

    // Nothing of the home shell stays: no dialog, sheet or menu, no page.
    QTRY_COMPARE(w.overlays()->count(), 0);
    QVERIFY(!StatusMenu::current(w.app.get()));
    QCOMPARE(w.navigator()->depth(), 1);
    QVERIFY(w.router()->currentWidget()->isVisible());
    // A ban shows its reason on the sign-in screen.
    if (leave == Leave::Banned) {
        auto* auth = qobject_cast<AuthScreen*>(w.router()->currentWidget());
        QVERIFY(auth && auth->errorLine());
        QVERIFY2(auth->errorLine()->contains(u"spam"), qPrintable(*auth->errorLine()));
    }
    // The update notice must stay put, so an Esc sent to the window does not take it away.
    if (leave == Leave::VersionTooOld) {
        // No way back: Esc leaves the notice where it is.
        QTest::keyClick(w.app.get(), Qt::Key_Escape);
        QTest::qWait(50);
        QCOMPARE(w.router()->currentScreen(), RootRouter::Screen::UpdateRequired);
        QVERIFY(w.router()->currentWidget()->isVisible());
    }
}

namespace {
// Each case starts on the verify-PIN page reached from the privacy page's change-PIN entry.
enum class LockCase { ForgotThenEsc, ForcedSignOutOverPad, UnreadableStoreRetry, ForgotWithFailingWipe };
}
Q_DECLARE_METATYPE(LockCase)

void TestWindowLifecycle::lockFlows_data() {
    QTest::addColumn<LockCase>("lockCase");
    QTest::newRow("set-up after Forgot PIN is left only by finishing") << LockCase::ForgotThenEsc;
    QTest::newRow("forced sign-out closes the lock pages") << LockCase::ForcedSignOutOverPad;
    QTest::newRow("unreadable store: the pad says so and takes the PIN again") << LockCase::UnreadableStoreRetry;
    QTest::newRow("Forgot PIN ends signed out though the wipe fails") << LockCase::ForgotWithFailingWipe;
}

// The PIN is set through AppLock directly. The comma expression waits for the task and always
// passes, so only a hang or a throw can stop the test here.
void TestWindowLifecycle::lockFlows() {
    QFETCH(LockCase, lockCase);
    Window w;
    QVERIFY(w.signUp(QStringLiteral("ana")));
    QVERIFY((awaitTask(AppLock::setPin(QStringLiteral("123456"))), true));
    PrivacyScreen* privacy = openPrivacy(w);
    QVERIFY(privacy);
    click(privacy->changePinEntry());
    QTRY_VERIFY(w.topPage<LockScreen>());
    // A QPointer turns null if the page is destroyed, which later checks rely on.
    QPointer<LockScreen> verify = w.topPage<LockScreen>();
    QVERIFY(!verify->setupMode);

    // Forgot PIN opens an overlay, and its log-out-device button starts the sign-out.
    auto forgot = [&] {
        click(verify->findChild<QPushButton*>(QStringLiteral("lockForgot")));
        QTRY_VERIFY(w.overlays()->topContent());
        click(w.overlays()->topContent()->findChild<QPushButton*>(QStringLiteral("lockLogOutDevice")));
    };

    switch (lockCase) {
        // After Forgot PIN the account is signed out, and a lock page in setup mode is put over
        // the sign-in screen.
        case LockCase::ForgotThenEsc: {
            forgot();
            QTRY_COMPARE_WITH_TIMEOUT(w.router()->currentScreen(), RootRouter::Screen::SignIn, 10000);
            QTRY_VERIFY(w.topPage<LockScreen>() && w.topPage<LockScreen>()->setupMode);
            QPointer<LockScreen> setUp = w.topPage<LockScreen>();
            // Esc, on the page and on the window, leaves the set-up page where it is.
            QTest::keyClick(setUp, Qt::Key_Escape);
            QTest::keyClick(w.app.get(), Qt::Key_Escape);
            QTest::qWait(50);
            QVERIFY(setUp);
            QCOMPARE(w.topPage<LockScreen>(), setUp.data());
            // Finishing it stores the PIN and uncovers the sign-in screen.
            QVERIFY(enterPin(setUp, QStringLiteral("654321")));
            QVERIFY(enterPin(setUp, QStringLiteral("654321")));
            QTRY_COMPARE(w.navigator()->depth(), 1);
            // AppLock must now accept the new PIN.
            QVERIFY(awaitTask(AppLock::verify(QStringLiteral("654321"))));
            QVERIFY(w.router()->currentWidget()->isVisible());
            break;
        }
        // A forced sign-out while the verify pad is open removes the lock page too, leaving only
        // the sign-in screen.
        case LockCase::ForcedSignOutOverPad:
            w.service.gateway().sendToUsers({w.userId()}, QStringLiteral("FORCE_LOGOUT"), Json::object());
            QTRY_COMPARE_WITH_TIMEOUT(w.router()->currentScreen(), RootRouter::Screen::SignIn, 10000);
            QTRY_COMPARE(w.navigator()->depth(), 1);
            QVERIFY(w.router()->currentWidget()->isVisible());
            break;
        case LockCase::UnreadableStoreRetry: {
            bool failing = true;
            // Every read from the store throws while failing is true, so checking the entered PIN
            // cannot read what was stored.
            w.store->onCall = [&](const QString& op, const QString&) {
                if (failing && op == u"read") throw AppError("store locked");
            };
            QVERIFY(enterPin(verify, QStringLiteral("123456")));
            // The pad shows the localised store-unreadable text, is not busy, has cleared its
            // digits and is still the top page, so a new attempt can start at once.
            QTRY_VERIFY(verify->errorLine());
            QCOMPARE(*verify->errorLine(), lookupL(w.app->activeLanguage()).lockStoreUnreadable());
            QVERIFY(!verify->isBusy());
            QCOMPARE(verify->enteredDigits(), 0);
            QCOMPARE(w.topPage<LockScreen>(), verify.data());
            // With reads working again, the same PIN passes, and the change-PIN flow moves on to
            // the setup page for the new PIN.
            failing = false;
            QVERIFY(enterPin(verify, QStringLiteral("123456")));
            QTRY_VERIFY(w.topPage<LockScreen>() && w.topPage<LockScreen>()->setupMode);
            break;
        }
        case LockCase::ForgotWithFailingWipe:
            // Removals throw, so wiping the device's keys fails during Forgot PIN.
            w.store->onCall = [](const QString& op, const QString&) {
                if (op == u"remove" || op == u"removeAll") throw AppError("store locked");
            };
            forgot();
            // The sign-out still happens: no current user, and the sign-in screen shows a
            // non-empty error line.
            QTRY_COMPARE_WITH_TIMEOUT(w.router()->currentScreen(), RootRouter::Screen::SignIn, 10000);
            QVERIFY(!w.state().currentUser);
            auto* auth = qobject_cast<AuthScreen*>(w.router()->currentWidget());
            QVERIFY(auth && auth->errorLine());
            QVERIFY(!auth->errorLine()->isEmpty());
            break;
    }
}

namespace {
// Buttons whose action takes a round trip before anything opens.
enum class Button { TwoFactorEnable, ChangeLockPin, ProfileMessage };
}
Q_DECLARE_METATYPE(Button)

void TestWindowLifecycle::aTapStartsOneAction_data() {
    QTest::addColumn<Button>("button");
    QTest::newRow("two-factor Enable") << Button::TwoFactorEnable;
    QTest::newRow("Change lock PIN") << Button::ChangeLockPin;
    QTest::newRow("the profile's Message") << Button::ProfileMessage;
}

// Three taps go out before the first answer can arrive. Exactly one dialog or one page must
// result.
void TestWindowLifecycle::aTapStartsOneAction() {
    QFETCH(Button, button);
    Window w;
    QVERIFY(w.signUp(QStringLiteral("ana")));
    QWidget* target = nullptr;
    std::unique_ptr<window_peer::PeerProcess> bob;
    // The profile case needs a second account. Its screen is pushed straight onto the navigator,
    // and the push is not awaited.
    if (button == Button::ProfileMessage) {
        bob = std::make_unique<window_peer::PeerProcess>(w.service);
        const Json bobState =
            bob->call(Json{{"op", "register"}, {"username", "bob"}, {"password", "battery-staple-2"}});
        const QString bobId = json::toQString(bobState.at("user").at("id").get<std::string>());
        auto* profile = new ProfileScreen(w.app->context(), bobId);
        detach(w.navigator()->push(profile));
        QTRY_VERIFY_WITH_TIMEOUT(profile->messageButton() && profile->messageButton()->isVisible(), 10000);
        target = profile->messageButton();
    } else {
        PrivacyScreen* privacy = openPrivacy(w);
        QVERIFY(privacy);
        target = button == Button::TwoFactorEnable ? static_cast<QWidget*>(privacy->twoFactorButton())
                                                   : static_cast<QWidget*>(privacy->changePinEntry());
    }
    // Depth is read before the taps so the one extra page can be counted.
    const int depth = w.navigator()->depth();
    QTRY_VERIFY(target->isEnabled());
    // Three quick taps, all before the first action has had its answer.
    for (int i = 0; i < 3; ++i) QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    if (button == Button::TwoFactorEnable) {
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TwoFactorSetupDialog*>(w.overlays()->topContent()), 5000);
        // The 300 ms pause leaves time for a late second dialog or page to appear before counting.
        QTest::qWait(300);
        QCOMPARE(w.overlays()->count(), 1);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(w.navigator()->depth() > depth, 10000);
        QTest::qWait(300);
        QCOMPARE(w.navigator()->depth(), depth + 1);
    }
}

void TestWindowLifecycle::noDraftCrossesAccounts_data() {
    QTest::addColumn<Leave>("leave");
    QTest::newRow("log-out") << Leave::LogOut;
    QTest::newRow("forced sign-out") << Leave::ForceLogout;
    QTest::newRow("ban") << Leave::Banned;
}

// A draft typed by one account must be gone, in memory and in the saved preferences, before
// another account signs in on the same window.
void TestWindowLifecycle::noDraftCrossesAccounts() {
    QFETCH(Leave, leave);
    Window w;
    QVERIFY(w.signUp(QStringLiteral("ana")));
    QVERIFY(createServer(w, QStringLiteral("Harbour")));
    QTRY_VERIFY(qobject_cast<ChatView*>(w.shell()->contentSlot()->view()));
    auto* chat = qobject_cast<ChatView*>(w.shell()->contentSlot()->view());
    const QString channelId = chat->channel().id;
    QTest::mouseClick(chat->composer(), Qt::LeftButton);
    QTest::keyClicks(chat->composer(), QStringLiteral("ana's secret plan"));
    // The draft is recorded in state on each keystroke.
    QCOMPARE(w.state().draftFor(channelId), QStringLiteral("ana's secret plan"));
    // Saved first, so the way out has a kept draft to drop.
    const auto keptDrafts = [] { return Preferences::getString(QStringLiteral("drafts")).value_or(QString()); };
    // The saved form is delayed, so the test waits until the text is in the stored drafts.
    QTRY_VERIFY_WITH_TIMEOUT(keptDrafts().contains(u"secret"), 10000);

    const QString userId = w.userId();
    // This ban sends no reason; only the sign-out matters here.
    if (leave == Leave::LogOut)
        detach(w.state().logout());
    else
        w.service.gateway().sendToUsers(
            {userId}, leave == Leave::Banned ? QStringLiteral("BANNED") : QStringLiteral("FORCE_LOGOUT"),
            Json::object());
    QTRY_COMPARE_WITH_TIMEOUT(w.router()->currentScreen(), RootRouter::Screen::SignIn, 10000);
    // The old chat view goes after the sign-out; what it held stays with it.
    QTRY_VERIFY(!w.app->findChild<ChatView*>());
    QVERIFY(w.state().drafts.empty());
    QVERIFY2(!keptDrafts().contains(u"secret"), qPrintable(keptDrafts()));

    // A second account on the same service and window.
    QVERIFY(w.signUp(QStringLiteral("bob")));
    // The wait covers the delayed draft save, so a late save of the old text would show up in the
    // checks below.
    QTest::qWait(600);  // past the delayed save of drafts
    QVERIFY(w.state().drafts.empty());
    QCOMPARE(w.state().draftFor(channelId), QString());
    QVERIFY2(!keptDrafts().contains(u"secret"), qPrintable(keptDrafts()));
}

namespace {
// Ways the open channel can be out of the user's sight while a message arrives in it.
enum class Sight {
    InSight,
    WindowInactive,
    WindowMinimised,
    UnderSettingsPage,
    UnderRingingScreen,
    NarrowSidebarShown
};
}
Q_DECLARE_METATYPE(Sight)

void TestWindowLifecycle::readOnlyWhileInSight_data() {
    QTest::addColumn<Sight>("sight");
    QTest::newRow("in sight") << Sight::InSight;
    QTest::newRow("window inactive") << Sight::WindowInactive;
    QTest::newRow("window minimised") << Sight::WindowMinimised;
    QTest::newRow("under the settings page") << Sight::UnderSettingsPage;
    QTest::newRow("under the ringing screen") << Sight::UnderRingingScreen;
    QTest::newRow("narrow window, the sidebar in front") << Sight::NarrowSidebarShown;
}

// A message that arrives while the channel is out of sight stays unread. Once the channel is back
// in view it is marked read.
void TestWindowLifecycle::readOnlyWhileInSight() {
    QFETCH(Sight, sight);
    Window w;
    QVERIFY(w.signUp(QStringLiteral("ana")));
    window_peer::PeerProcess bob(w.service);
    const Json bobState = bob.call(Json{{"op", "register"}, {"username", "bob"}, {"password", "battery-staple-2"}});
    QVERIFY(createServer(w, QStringLiteral("Harbour")));
    const QString serverId = *w.shell()->shellState().selectedServerId;
    ApiResponse invite = awaitTask(w.state().api.createInvite(serverId, {}));
    bob.call(Json{{"op", "joinInvite"}, {"code", json::requireString(invite.body, "code").toStdString()}});
    bob.call(Json{{"op", "refreshMembers"}, {"serverId", serverId.toStdString()}});
    QTRY_VERIFY(qobject_cast<ChatView*>(w.shell()->contentSlot()->view()));
    auto* chat = qobject_cast<ChatView*>(w.shell()->contentSlot()->view());
    const QString channelId = chat->channel().id;
    QTRY_VERIFY(chat->isVisible());

    // A second top-level window, used only to take activation away from the app.
    QWidget other;
    switch (sight) {
        case Sight::InSight:
            break;
        case Sight::WindowInactive:
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            break;
        case Sight::WindowMinimised:
            w.app->showMinimized();
            QTRY_VERIFY(w.app->windowState() & Qt::WindowMinimized);
            break;
        case Sight::UnderSettingsPage:
            // createServer left the servers tab selected, so the rail's settings tile is already
            // showing.
            click(w.shell()->rail()->settingsTile());
            QTRY_VERIFY(w.topPage<SettingsScreen>());
            break;
        case Sight::UnderRingingScreen: {
            // Bob calls a direct message opened in this run: the ringing screen covers the home shell.
            const ChannelModel dm =
                awaitTask(w.state().openOrCreateDm(json::toQString(bobState.at("user").at("id").get<std::string>())));
            bob.call(Json{{"op", "ring"}, {"channelId", dm.id.toStdString()}});
            QTRY_COMPARE_WITH_TIMEOUT(w.router()->currentScreen(), RootRouter::Screen::IncomingCall, 10000);
            QTRY_VERIFY(w.router()->currentWidget()->hasFocus());
            break;
        }
        case Sight::NarrowSidebarShown:
            // At this width the chat view is hidden, with the sidebar shown in its place.
            w.app->resize(600, 700);
            QTRY_VERIFY(!chat->isVisible());
            break;
    }

    // A real message from bob.
    bob.call(Json{{"op", "send"}, {"channelId", channelId.toStdString()}, {"text", "are you there?"}});
    // The row's arrival shows the message reached the open view. The 50 ms pause then gives a read
    // mark time to be set.
    QTRY_COMPARE_WITH_TIMEOUT(chat->messageModel().rowCount(), 1, 15000);
    QTest::qWait(50);
    const bool inSight = sight == Sight::InSight;
    // Unread exactly in the cases where the channel was out of sight.
    QCOMPARE(w.state().isChannelUnread(channelId), !inSight);
    if (inSight) return;

    // In sight again: read.
    switch (sight) {
        case Sight::WindowInactive:
            other.hide();
            w.app->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w.app.get()));
            break;
        case Sight::WindowMinimised:
            w.app->showNormal();
            w.app->activateWindow();
            break;
        case Sight::UnderSettingsPage:
            // Esc on the window closes the settings page.
            QTest::keyClick(w.app.get(), Qt::Key_Escape);
            break;
        case Sight::UnderRingingScreen:
            // Declined with Esc.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_COMPARE(w.router()->currentScreen(), RootRouter::Screen::Home);
            break;
        case Sight::NarrowSidebarShown:
            // Back at full width, the chat view shows again next to the sidebar.
            w.app->resize(1280, 720);
            break;
        case Sight::InSight:
            break;
    }
    // Only a return to view marks the channel read.
    QTRY_VERIFY(!w.state().isChannelUnread(channelId));
}

void TestWindowLifecycle::openViewsFollowARename_data() {
    QTest::addColumn<ChannelType>("type");
    QTest::newRow("text channel: header and composer hint") << ChannelType::text;
    QTest::newRow("voice channel: panel title") << ChannelType::voice;
}

// A rename reaches views that are already open. The same view object gets the new title, and for
// text channels the new composer hint.
void TestWindowLifecycle::openViewsFollowARename() {
    QFETCH(ChannelType, type);
    Window w;
    QVERIFY(w.signUp(QStringLiteral("ana")));
    QVERIFY(createServer(w, QStringLiteral("Harbour")));
    ChannelTile* tile = nullptr;
    // The lambda is invoked inside the macro, so the sidebar search is run again on every retry.
    // The last matching visible tile is the one kept.
    QTRY_VERIFY([&] {
        for (ChannelTile* t : w.shell()->sidebarSlot()->findChildren<ChannelTile*>())
            if (t->isVisible() && t->channel().type == type) tile = t;
        return tile != nullptr;
    }());
    const ChannelModel channel = tile->channel();
    click(tile);
    QWidget* view = nullptr;
    QTRY_VERIFY((view = w.shell()->contentSlot()->view()) &&
                (type == ChannelType::voice ? qobject_cast<VoicePanel*>(view) != nullptr
                                            : qobject_cast<ChatView*>(view) != nullptr));
    // The title label is looked up by object name each time, and is empty when the label is not
    // found.
    auto title = [&] {
        auto* label = view->findChild<QLabel*>(type == ChannelType::voice ? QStringLiteral("voiceTitle")
                                                                          : QStringLiteral("chat_title"));
        return label ? label->text() : QString();
    };
    QCOMPARE(title(), channel.name);

    // Renamed by someone else: the service tells every member.
    w.service.model().channel(channel.id)->name = QStringLiteral("lighthouse");
    w.service.gateway().sendToUsers(
        {w.userId()}, QStringLiteral("CHANNEL_UPDATE"),
        Json{{"serverId", json::toStd(*channel.serverId)}, {"channelId", json::toStd(channel.id)}});
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("lighthouse"), 10000);
    // The content slot still holds the view that was open before the rename.
    QCOMPARE(w.shell()->contentSlot()->view(), view);
    if (type == ChannelType::text) {
        auto* chat = qobject_cast<ChatView*>(view);
        QCOMPARE(chat->composer()->placeholderText(),
                 lookupL(w.app->activeLanguage()).chatMessageHint(QStringLiteral("lighthouse")));
    }
}

void TestWindowLifecycle::refusedSessionSignsOut_data() {
    QTest::addColumn<bool>("throughGateway");
    QTest::newRow("the gateway reconnects with a refused session") << true;
    QTest::newRow("a page's request meets a refused session") << false;
}

// Sessions are revoked on the service, then something makes the client use its tokens: either a
// gateway reconnect or a page's request.
void TestWindowLifecycle::refusedSessionSignsOut() {
    QFETCH(bool, throughGateway);
    Window w;
    QVERIFY(w.signUp(QStringLiteral("ana")));
    const QString userId = w.userId();
    // Signed out everywhere by the service: the access and the refresh token are both refused from now on.
    w.service.model().revokeSessions(userId);
    if (throughGateway)
        w.service.gateway().closeUser(userId);
    else
        QVERIFY(openPrivacy(w));
    QTRY_COMPARE_WITH_TIMEOUT(w.router()->currentScreen(), RootRouter::Screen::SignIn, 15000);
    QVERIFY(!w.state().currentUser);
    QTRY_COMPARE(w.navigator()->depth(), 1);
    // Nothing is left to retry with.
    QVERIFY(w.store->entries().empty());
}

void TestWindowLifecycle::chosenStatusIsSentAgainAfterReconnect_data() {
    QTest::addColumn<QString>("status");
    QTest::newRow("do not disturb") << QStringLiteral("dnd");
    QTest::newRow("idle") << QStringLiteral("idle");
}

// A status picked in the status menu is recorded by the service. After the service forgets it and
// the connection drops, the client sends it again once it has reconnected.
void TestWindowLifecycle::chosenStatusIsSentAgainAfterReconnect() {
    QFETCH(QString, status);
    Window w;
    QVERIFY(w.signUp(QStringLiteral("ana")));
    const QString userId = w.userId();
    click(w.shell()->topBar()->tab(TopSection::servers));
    click(w.shell()->rail()->ownAvatar()->dot());
    QTRY_VERIFY(StatusMenu::current(w.app.get()));
    click(StatusMenu::current(w.app.get())->entry(status));
    QTRY_COMPARE(w.service.model().user(userId)->chosenStatus, status);

    // The connection drops, and the service forgets what it was told on it.
    w.service.model().user(userId)->chosenStatus = QStringLiteral("online");
    w.service.gateway().closeUser(userId);
    // The wait sees the connection count reach zero, then return to one, so the last check follows
    // a real reconnect.
    QTRY_COMPARE_WITH_TIMEOUT(w.service.gateway().identifiedConnections(), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(w.service.gateway().identifiedConnections(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(w.service.model().user(userId)->chosenStatus, status, 5000);
}

void TestWindowLifecycle::ringingCallShowsOverPages_data() {
    QTest::addColumn<bool>("privacyToo");
    QTest::newRow("over the settings page") << false;
    QTest::newRow("over the settings and privacy pages") << true;
}

// A call rings over pushed settings pages. Declining it brings back the same pages at the same
// depth.
void TestWindowLifecycle::ringingCallShowsOverPages() {
    QFETCH(bool, privacyToo);
    Window w;
    QVERIFY(w.signUp(QStringLiteral("ana")));
    window_peer::PeerProcess bob(w.service);
    const Json bobState = bob.call(Json{{"op", "register"}, {"username", "bob"}, {"password", "battery-staple-2"}});
    const ChannelModel dm =
        awaitTask(w.state().openOrCreateDm(json::toQString(bobState.at("user").at("id").get<std::string>())));
    click(w.shell()->topBar()->tab(TopSection::servers));
    click(w.shell()->rail()->settingsTile());
    QTRY_VERIFY(w.topPage<SettingsScreen>());
    if (privacyToo) {
        click(w.topPage<SettingsScreen>()->privacyEntry());
        QTRY_VERIFY(w.topPage<PrivacyScreen>());
    }
    // A QPointer, so the last check also shows the page was not destroyed while the ringing screen
    // covered it.
    QPointer<QWidget> page = w.navigator()->top();
    const int depth = w.navigator()->depth();

    bob.call(Json{{"op", "ring"}, {"channelId", dm.id.toStdString()}});
    QTRY_COMPARE_WITH_TIMEOUT(w.router()->currentScreen(), RootRouter::Screen::IncomingCall, 10000);
    QWidget* ringing = w.router()->currentWidget();
    QTRY_VERIFY(ringing->isVisible());
    // The ringing screen covers the pages rather than sitting under them.
    QVERIFY(!page->isVisible());
    QTRY_VERIFY(ringing->hasFocus());
    // Declined with Esc: the pages come back as they were.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(w.router()->currentScreen(), RootRouter::Screen::Home);
    QCOMPARE(w.navigator()->depth(), depth);
    QVERIFY(page && page->isVisible());
}

namespace {
// Ways of arriving at the messages section.
enum class Way { AtStart, ServersThenMessages, ServersThenLogo };
}
Q_DECLARE_METATYPE(Way)

void TestWindowLifecycle::friendsEntryFollowsTheFriendsScreen_data() {
    QTest::addColumn<Way>("way");
    QTest::newRow("right after sign-in") << Way::AtStart;
    QTest::newRow("a server's channel, then the messages tab") << Way::ServersThenMessages;
    QTest::newRow("a server's channel, then the logo") << Way::ServersThenLogo;
}

// Each way must end with the friends screen in the content slot and the home sidebar's friends
// entry marked selected.
void TestWindowLifecycle::friendsEntryFollowsTheFriendsScreen() {
    QFETCH(Way, way);
    Window w;
    QVERIFY(w.signUp(QStringLiteral("ana")));
    if (way != Way::AtStart) {
        QVERIFY(createServer(w, QStringLiteral("Harbour")));
        // A selected channel shows the server's channel was open before the test leaves it.
        QTRY_VERIFY(w.shell()->shellState().selectedChannelId);
        if (way == Way::ServersThenMessages)
            click(w.shell()->topBar()->tab(TopSection::messages));
        else
            click(w.shell()->rail()->logoTile());
    }
    QTRY_VERIFY(qobject_cast<FriendsScreen*>(w.shell()->contentSlot()->view()));
    auto* sidebar = qobject_cast<HomeSidebar*>(w.shell()->sidebarSlot()->view());
    QVERIFY(sidebar);
    // The selection is read from the entry's selected property.
    QTRY_VERIFY(sidebar->friendsEntry()->property("selected").toBool());
}

// The QApplication is built before anything else. With --peer and two more arguments, the binary
// runs as a peer client and passes those arguments to runPeer; otherwise it runs the test slots.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--peer") == 0) return window_peer::runPeer(argv[2], argv[3]);
    TestWindowLifecycle test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_lifecycle.moc"
