// The lock PIN as the user meets it: asked by the lock gate when the application opens with a PIN stored (and not
// without one), and set or changed from the privacy page, with or without a PIN stored before.

#include "core/app_lock.h"
#include "core/errors.h"
#include "root/app_lock_gate.h"
#include "root/root_router.h"
#include "root/shell_session.h"
#include "screens/lock/lock_keypad.h"
#include "screens/lock/lock_screen.h"
#include "screens/settings/privacy_screen.h"
#include "screens/settings/settings_entry.h"
#include "settings_test_support.h"
#include "support/await_task.h"

#include <QLabel>
#include <QPushButton>
#include "support/qt_test.h"

using namespace settings_test;
using Screen = RootRouter::Screen;

namespace {

const QString kPin = QStringLiteral("123456");

// The fixture's application state as the root of the window sees it.
class StateSession final : public ShellSession {
public:
    explicit StateSession(AppState& state) : _state(state) {}
    ChangeNotifier& notifier() override { return _state; }
    RouterInputs routerInputs() const override {
        RouterInputs in;
        in.signedIn = _state.currentUser.has_value();
        return in;
    }
    void setAppInForeground(bool) override {}
    void refreshFriends() override {}
    void refreshServers() override {}

private:
    AppState& _state;
};

void tapKeys(LockScreen* page, const QString& keys) {
    auto* keypad = page->keypad();
    QVERIFY(keypad);
    for (QChar key : keys) QTest::mouseClick(keypad->key(key), Qt::LeftButton);
}

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A signed-in device whose store also holds its session, so a wipe is visible.
void signIn(ScreenFixture& f) {
    f.state.currentUser = user();
    f.store->entries().insert_or_assign(QStringLiteral("refresh_token"), QStringLiteral("r-1"));
    f.service.reply("GET", "/users/me", scripted::Reply::json(200, Json{{"id", "u1"}}));
}

// The window's root is the lock gate, as in the client.
struct GateScene {
    ScreenFixture f;
    StateSession session{f.state};
    AppLockGate* gate = nullptr;

    explicit GateScene(bool pinStored, bool slowStore = false) {
        signIn(f);
        if (pinStored) awaitTask(AppLock::setPin(kPin));
        f.store->suspendEachCall = slowStore;
        gate = f.show(new AppLockGate(
            f.theme, [this]() -> ShellSession& { return session; }, [this]() -> AppContext& { return f.context; }));
    }
    LockScreen* lock() const { return gate->lockScreen(); }
};

}  // namespace

class TestLockFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Preferences::useFile(QString()); }

    // Without a PIN the router is there at once; with a slow store after the spinner.
    void noPinStoredShowsTheShell_data() {
        QTest::addColumn<bool>("slowStore");
        QTest::newRow("store answers at once") << false;
        QTest::newRow("store answers later") << true;
    }
    void noPinStoredShowsTheShell() {
        QFETCH(bool, slowStore);
        GateScene s(false, slowStore);
        if (slowStore) {
            QVERIFY(s.gate->loading());
            QVERIFY(!s.gate->router());
        }
        QTRY_VERIFY(s.gate->router());
        QVERIFY(!s.gate->loading());
        QVERIFY(!s.lock());
        QVERIFY(!s.gate->findChild<LockScreen*>());
        QCOMPARE(s.gate->router()->currentScreen(), Screen::Home);
    }

    // With a PIN the pad stands before the shell; wrong entries shake, the right one lets the shell show.
    void storedPinIsAskedAtStart_data() {
        QTest::addColumn<QStringList>("wrong");
        QTest::addColumn<bool>("slowStore");
        QTest::newRow("right at once") << QStringList{} << false;
        QTest::newRow("one wrong entry") << QStringList{"654321"} << false;
        QTest::newRow("two wrong entries, slow store") << QStringList{"000000", "123457"} << true;
    }
    void storedPinIsAskedAtStart() {
        QFETCH(QStringList, wrong);
        QFETCH(bool, slowStore);
        GateScene s(true, slowStore);
        QTRY_VERIFY(s.lock());
        QVERIFY(!s.gate->router());
        QVERIFY(!s.lock()->setupMode);
        QVERIFY(s.lock()->isVisible());
        QCOMPARE(s.lock()->findChild<QLabel*>(QStringLiteral("lockTitle"))->text(), QStringLiteral("Enter PIN"));
        for (const QString& entry : wrong) {
            tapKeys(s.lock(), entry);
            QTRY_COMPARE(s.lock()->errorLine().value_or(QString()), QStringLiteral("Wrong PIN"));
            QVERIFY(s.lock()->isShaking());
            QCOMPARE(s.lock()->enteredDigits(), 0);
            QVERIFY(!s.gate->router());
            s.f.clock.advance(std::chrono::milliseconds(LockScreen::kShakeMs));
            settle();
            QVERIFY(!s.lock()->isShaking());
        }
        QPointer<LockScreen> pad = s.lock();
        tapKeys(pad, kPin);
        QTRY_VERIFY(s.gate->router());
        QCOMPARE(s.gate->router()->currentScreen(), Screen::Home);
        QVERIFY(s.gate->router()->isVisible());
        QVERIFY(!s.lock());
        QTRY_VERIFY(!pad);
        // The PIN stays what it was; the session is untouched.
        QVERIFY(awaitTask(AppLock::verify(kPin)));
        QVERIFY(s.f.state.currentUser.has_value());
        QVERIFY(s.f.store->entries().contains(QStringLiteral("refresh_token")));
    }

    // A store that cannot be read at start locks nobody out. Read again, it decides as usual; still unreadable, the
    // gate says so with a way to try again, and shows neither the pad (there may be no PIN, and every entry would be
    // wrong) nor the shell; once the store answers, trying again leads on.
    void unreadableStoreAtStart_data() {
        QTest::addColumn<bool>("recovers");  // the store answers again before the gate gives up
        QTest::addColumn<bool>("pinStored");
        QTest::newRow("fails once, no PIN: the shell") << true << false;
        QTest::newRow("fails once, a PIN: the pad") << true << true;
        QTest::newRow("keeps failing, no PIN: try again, the shell") << false << false;
        QTest::newRow("keeps failing, a PIN: try again, the pad") << false << true;
    }
    void unreadableStoreAtStart() {
        QFETCH(bool, recovers);
        QFETCH(bool, pinStored);
        ScreenFixture f;
        signIn(f);
        if (pinStored) awaitTask(AppLock::setPin(kPin));
        StateSession session{f.state};
        int failedReads = 0;
        bool failing = true;
        f.store->onCall = [&](const QString& op, const QString&) {
            if (!failing || op != u"read") return;
            if (recovers && failedReads == 1) return;
            ++failedReads;
            throw StorageError("store refused");
        };
        auto* gate = f.show(new AppLockGate(
            f.theme, [&]() -> ShellSession& { return session; }, [&]() -> AppContext& { return f.context; }));
        if (!recovers) {
            QTRY_VERIFY(gate->storeUnreadablePage());
            QCOMPARE(failedReads, AppLockGate::kStoreReads);
            QVERIFY(!gate->lockScreen());
            QVERIFY(!gate->findChild<LockScreen*>());
            QVERIFY(!gate->router());
            auto* text = gate->findChild<QLabel*>(QStringLiteral("lockGateStoreUnreadableText"));
            QVERIFY(text && text->isVisible());
            QCOMPARE(text->text(), f.l().lockStoreUnreadable());
            auto* again = gate->findChild<QPushButton*>(QStringLiteral("lockGateTryAgain"));
            QCOMPARE(again->text(), f.l().lockTryAgain());
            // Still failing: the page stays and can be tried again.
            tap(again);
            QTRY_COMPARE(failedReads, 2 * AppLockGate::kStoreReads);
            QTRY_VERIFY(gate->storeUnreadablePage() && gate->storeUnreadablePage()->isEnabled());
            QVERIFY(!gate->router() && !gate->lockScreen());
            failing = false;
            tap(gate->findChild<QPushButton*>(QStringLiteral("lockGateTryAgain")));
        }
        if (pinStored) {
            QTRY_VERIFY(gate->lockScreen());
            QVERIFY(!gate->router());
            // The PIN is asked as usual, and the right one is right.
            tapKeys(gate->lockScreen(), kPin);
            QTRY_VERIFY(gate->router());
        } else {
            QTRY_VERIFY(gate->router());
            QVERIFY(!gate->findChild<LockScreen*>());
        }
        QTRY_VERIFY(!gate->storeUnreadablePage());
        QCOMPARE(gate->router()->currentScreen(), Screen::Home);
        QVERIFY(!gate->loading());
        // Nothing was wiped on the way.
        QVERIFY(f.store->entries().contains(QStringLiteral("refresh_token")));
    }

    // The forgotten PIN wipes the device and lands on sign-in, without a word to the service.
    void forgottenPinSignsOut() {
        GateScene s(true);
        QTRY_VERIFY(s.lock());
        tap(s.lock()->findChild<QPushButton*>(QStringLiteral("lockForgot")));
        QTRY_VERIFY(dialogs(s.f) == 1);
        QPushButton* logOut =
            OverlayHost::of(&s.f.window)->topContent()->findChild<QPushButton*>(QStringLiteral("lockLogOutDevice"));
        tap(logOut);
        QTRY_VERIFY(s.gate->router());
        QCOMPARE(s.gate->router()->currentScreen(), Screen::SignIn);
        QVERIFY(!s.f.state.currentUser);
        QVERIFY(s.f.store->entries().empty());
        QVERIFY(!awaitTask(AppLock::isPinStored()));
        QVERIFY(s.f.service.requestsTo("POST", "/auth/logout").empty());
    }

    // The query follows what is stored: both halves or nothing.
    void pinStoredQuery_data() {
        QTest::addColumn<bool>("salt");
        QTest::addColumn<bool>("digest");
        QTest::newRow("nothing") << false << false;
        QTest::newRow("salt only") << true << false;
        QTest::newRow("digest only") << false << true;
        QTest::newRow("both") << true << true;
    }
    void pinStoredQuery() {
        QFETCH(bool, salt);
        QFETCH(bool, digest);
        ScreenFixture f;
        awaitTask(AppLock::setPin(kPin));
        if (!salt) f.store->entries().erase(QStringLiteral("applock_pin_salt"));
        if (!digest) f.store->entries().erase(QStringLiteral("applock_pin_hash"));
        QCOMPARE(awaitTask(AppLock::isPinStored()), salt && digest);
    }

    // "Change lock PIN" asks for the old PIN only when one is stored; a first PIN is set straight away.
    void changePinFromThePrivacyPage_data() {
        QTest::addColumn<bool>("pinStored");
        QTest::newRow("first PIN") << false;
        QTest::newRow("PIN stored") << true;
    }
    void changePinFromThePrivacyPage() {
        QFETCH(bool, pinStored);
        ScreenFixture f;
        signIn(f);
        if (pinStored) awaitTask(AppLock::setPin(kPin));
        auto* privacy = f.show(new PrivacyScreen(f.context));
        QTest::qWait(50);
        tap(privacy->changePinEntry());
        QTRY_VERIFY(qobject_cast<LockScreen*>(f.navigator->top()));
        auto* first = qobject_cast<LockScreen*>(f.navigator->top());
        QCOMPARE(first->setupMode, !pinStored);
        LockScreen* setUp = first;
        if (pinStored) {
            tapKeys(first, QStringLiteral("111111"));
            QTRY_COMPARE(first->errorLine().value_or(QString()), QStringLiteral("Wrong PIN"));
            QCOMPARE(f.navigator->top(), first);
            f.clock.advance(std::chrono::milliseconds(LockScreen::kShakeMs));
            tapKeys(first, kPin);
            QTRY_VERIFY(f.navigator->top() != first);
            setUp = qobject_cast<LockScreen*>(f.navigator->top());
            QVERIFY(setUp);
            QVERIFY(setUp->setupMode);
        }
        const QString next = QStringLiteral("246802");
        tapKeys(setUp, next);
        settle();
        QCOMPARE(setUp->currentStage(), LockScreen::_Stage::confirm);
        tapKeys(setUp, next);
        QTRY_COMPARE(f.navigator->top(), privacy);
        QTRY_COMPARE(bottomMessage(f), f.l().privacyPinUpdated());
        QVERIFY(awaitTask(AppLock::verify(next)));
        QVERIFY(!awaitTask(AppLock::verify(kPin)));
        // Nothing was wiped on the way.
        QVERIFY(f.state.currentUser.has_value());
        QVERIFY(f.store->entries().contains(QStringLiteral("refresh_token")));
    }

    // Leaving the old-PIN page by its back action changes nothing.
    void leavingTheOldPinPageKeepsThePin() {
        ScreenFixture f;
        signIn(f);
        awaitTask(AppLock::setPin(kPin));
        auto* privacy = f.show(new PrivacyScreen(f.context));
        QTest::qWait(50);
        tap(privacy->changePinEntry());
        QTRY_VERIFY(qobject_cast<LockScreen*>(f.navigator->top()));
        f.navigator->pop(false);
        QTRY_COMPARE(f.navigator->top(), privacy);
        QTest::qWait(50);
        QCOMPARE(f.navigator->top(), privacy);
        QVERIFY(awaitTask(AppLock::verify(kPin)));
        QCOMPARE(bottomMessage(f), QString());
    }
};

QTEST_MAIN(TestLockFlow)
#include "test_lock_flow.moc"
