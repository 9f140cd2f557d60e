// The lock screen: entering, checking and setting the PIN on the keypad, the shake after a wrong entry, and the
// forgotten-PIN path that signs this device out without asking the service.

#include "core/app_lock.h"
#include "l10n/l.h"
#include "screens/lock/lock_keypad.h"
#include "screens/lock/lock_pin_dots.h"
#include "screens/lock/lock_screen.h"
#include "support/await_task.h"
#include "support/screen_fixture.h"
#include "widgets/overlay_host.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include "support/qt_test.h"

using namespace std::chrono_literals;
using Stage = LockScreen::_Stage;

namespace {

// Waits on the navigator's push until the page is popped, then stores the value it was popped with
// in result and sets closed. This lets a case tell whether the page was left, and with what value.
QCoro::Task<> pushInto(Navigator* nav, QWidget* page, QVariant* result, bool* closed) {
    *result = co_await nav->push(page);
    *closed = true;
}

// A lock page pushed above a root page, popped with true from its `onDone`, as the privacy screen does it.
struct LockScene {
    // Declared first because members are built in declaration order: root calls f.show, so the
    // fixture must already exist.
    ScreenFixture f;
    // The page the lock page sits on, so a pop from the lock page returns here.
    QWidget* root = f.show(new QWidget);
    LockScreen* page = nullptr;
    // Counts onDone calls. Cases expect exactly 1 after success, so a second call would show up as
    // 2.
    int done = 0;
    QVariant result;
    bool closed = false;

    // The fixture is built in the given language. onDone pops with true, which is the
    // QVariant(true) that pushInto writes into result.
    explicit LockScene(bool setupMode, const QString& language = QStringLiteral("en")) : f(language) {
        page = new LockScreen(f.context, setupMode, [this] {
            ++done;
            f.navigator->pop(true);
        });
        // The push is not awaited here. processEvents lets the page be placed before the first
        // tap.
        pushInto(f.navigator, page, &result, &closed);
        QCoreApplication::processEvents();
    }

    LockKeypad* keypad() const { return page->keypad(); }
    // One left click per character on the key for that character. "<" is the backspace key, so
    // "12<3" leaves two digits.
    void tap(const QString& keys) {
        for (QChar key : keys) QTest::mouseClick(keypad()->key(key), Qt::LeftButton);
    }
    // Taps and lets every await of the page run to its end.
    void enter(const QString& keys) {
        tap(keys);
        settle();
    }
    // Runs a fixed five passes of the event loop rather than waiting on a condition. A chain of
    // awaits longer than that would not finish within settle alone.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // These read labels by the object names lockTitle, lockSubtitle and lockError that the page
    // gives them.
    QString title() const { return page->findChild<QLabel*>(QStringLiteral("lockTitle"))->text(); }
    QString subtitle() const { return page->findChild<QLabel*>(QStringLiteral("lockSubtitle"))->text(); }
    QString errorShown() const { return page->findChild<QLabel*>(QStringLiteral("lockError"))->text(); }
    // The number of filled dots. Cases compare it with enteredDigits to see that the dots follow
    // the entry.
    int dots() const { return page->pinDots()->filled(); }
    // Looks in the topmost overlay of the window and gives nullptr when none is shown, so a
    // QVERIFY on it checks that a dialog is up.
    QAbstractButton* dialogButton(const char* name) {
        QWidget* dialog = OverlayHost::of(&f.window)->topContent();
        return dialog ? dialog->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    }
};

// Asks AppLock directly, bypassing the page, so a case sees what the store really holds.
bool pinMatches(const QString& pin) {
    return awaitTask(AppLock::verify(pin));
}

}  // namespace

class TestLockScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void verifyPage() {
        LockScene s(false);
        QCOMPARE(s.title(), QStringLiteral("Enter PIN"));
        QCOMPARE(s.subtitle(), QStringLiteral("QALMORA is locked"));
        QCOMPARE(s.errorShown(), QString());
        QVERIFY(s.page->findChild<QPushButton*>(QStringLiteral("lockForgot"))->isVisible());
        QCOMPARE(s.page->findChild<QPushButton*>(QStringLiteral("lockForgot"))->text(), QStringLiteral("Forgot PIN"));
        // Eleven keys, the ten digits and backspace, are each 68 by 68.
        for (QChar k : QStringLiteral("0123456789<")) QCOMPARE(s.keypad()->key(k)->size(), QSize(68, 68));
        s.f.grab(nullptr, QStringLiteral("lock-verify.png"));

        // Digits are entered before the language switch, so the last check shows the relabelling
        // keeps the entry.
        s.tap(QStringLiteral("12"));
        s.f.setLanguage(QStringLiteral("pl"));
        // QTRY because the new language may reach the page only through the event loop.
        QTRY_COMPARE(s.title(), QStringLiteral("Wprowadź PIN"));
        QCOMPARE(s.page->findChild<QPushButton*>(QStringLiteral("lockForgot"))->text(),
                 QStringLiteral("Zapomniałem PIN"));
        QCOMPARE(s.dots(), 2);
    }

    // In the smallest window (640 by 600) the dots, the pad and the button keep their size and stay inside the page;
    // the gaps between them give way.
    void smallestWindowKeepsEveryPart_data() {
        QTest::addColumn<bool>("setupMode");
        QTest::newRow("verify") << false;
        QTest::newRow("set-up") << true;
    }
    void smallestWindowKeepsEveryPart() {
        QFETCH(bool, setupMode);
        LockScene s(setupMode);
        // The smallest window, which the page must still fit.
        s.f.window.resize(640, 600);
        s.settle();
        auto* dots = s.page->pinDots();
        // The dots are not squeezed below their preferred height.
        QCOMPARE(dots->height(), dots->sizeHint().height());
        QList<QWidget*> parts{dots, s.keypad()};
        // The Forgot button exists only in verify mode.
        if (!setupMode) parts << s.page->findChild<QPushButton*>(QStringLiteral("lockForgot"));
        for (QWidget* part : parts) {
            // The part's origin is mapped into page coordinates, so nested parts are judged in the
            // page's frame. contains needs the whole rectangle inside.
            const QRect placed(part->mapTo(s.page, QPoint()), part->size());
            // On failure, names the class and its vertical span against the page height.
            QVERIFY2(s.page->rect().contains(placed), qPrintable(QStringLiteral("%1 at y %2..%3 of a page %4 high")
                                                                     .arg(part->metaObject()->className())
                                                                     .arg(placed.top())
                                                                     .arg(placed.bottom())
                                                                     .arg(s.page->height())));
        }
        for (QChar k : QStringLiteral("0123456789<")) QCOMPARE(s.keypad()->key(k)->size(), QSize(68, 68));
    }

    void setupPageHasNoForgotAction() {
        LockScene s(true, QStringLiteral("de"));
        QCOMPARE(s.title(), QStringLiteral("Sperr-PIN festlegen"));
        QCOMPARE(s.subtitle(),
                 QStringLiteral("Dieser PIN wird bei jedem Öffnen von QALMORA auf diesem Gerät benötigt."));
        // findChild gives null: in set-up the button is not built at all, not merely hidden.
        QVERIFY(!s.page->findChild<QPushButton*>(QStringLiteral("lockForgot")));
    }

    // Five digits only fill dots; the sixth checks at once; taps while checking or with six digits are ignored.
    void sixthDigitSubmits() {
        LockScene s(false);
        // The PIN is written before the store is made to suspend.
        awaitTask(AppLock::setPin(QStringLiteral("123456")));
        // Store calls no longer finish at once, so the check is still running when the next taps
        // land. The QTRY below lets it finish.
        s.f.store->suspendEachCall = true;
        int reads = 0;
        // Adds 1 for each read, since the bool converts to 0 or 1.
        s.f.store->onCall = [&](const QString& op, const QString&) { reads += op == u"read"; };
        s.tap(QStringLiteral("12345"));
        QCOMPARE(s.dots(), 5);
        QCOMPARE(s.page->enteredDigits(), 5);
        QVERIFY(!s.page->isBusy());
        // Five digits do not touch the store.
        QCOMPARE(reads, 0);
        s.f.grab(nullptr, QStringLiteral("lock-five-digits.png"));

        s.tap(QStringLiteral("6"));
        // The sixth tap starts the check at once, before any event processing, and the keypad is
        // disabled.
        QVERIFY(s.page->isBusy());
        QVERIFY(!s.keypad()->isEnabled());
        // Taps on the disabled keypad, then a direct _onDigit call that goes around it. The page
        // itself must refuse a seventh digit while busy.
        s.tap(QStringLiteral("7<"));
        s.page->_onDigit(QStringLiteral("7"));
        // Still 6: neither the taps, the backspace nor the direct call changed the entry.
        QCOMPARE(s.page->enteredDigits(), 6);
        QCOMPARE(s.dots(), 6);
        QCOMPARE(s.done, 0);
        // Waits for the suspended read to finish. The page then calls onDone, whose pop(true)
        // shows up in closed and result.
        QTRY_COMPARE(s.done, 1);
        QVERIFY(s.closed);
        QCOMPARE(s.result, QVariant(true));
    }

    void verify_data() {
        QTest::addColumn<QString>("stored");  // empty: no PIN set
        QTest::addColumn<QString>("entered");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right PIN") << "123456"
                                   << "123456" << true;
        QTest::newRow("one digit off") << "123456"
                                       << "123457" << false;
        // "Wrong PIN" only where there is one: with none stored (removed meanwhile) there is nothing to ask for.
        QTest::newRow("no PIN stored") << ""
                                       << "000000" << true;
        QTest::newRow("no PIN stored, another entry") << ""
                                                      << "123456" << true;
    }
    void verify() {
        QFETCH(QString, stored);
        QFETCH(QString, entered);
        QFETCH(bool, accepted);
        LockScene s(false);
        // An empty row writes nothing, so the store holds no PIN.
        if (!stored.isEmpty()) awaitTask(AppLock::setPin(stored));
        s.enter(entered);
        if (accepted) {
            QTRY_COMPARE(s.done, 1);
            QCOMPARE(s.result, QVariant(true));
            return;
        }
        // A wrong PIN clears the entry, frees the keypad and starts the shake, with the dots'
        // target shift at 8.0.
        QTRY_COMPARE(s.errorShown(), QStringLiteral("Wrong PIN"));
        QCOMPARE(s.done, 0);
        QCOMPARE(s.dots(), 0);
        QVERIFY(!s.page->isBusy());
        QVERIFY(s.keypad()->isEnabled());
        QVERIFY(s.page->isShaking());
        QCOMPARE(s.page->pinDots()->targetShift(), 8.0);
        s.f.grab(nullptr, QStringLiteral("lock-wrong.png"));
        // The keypad takes digits during the shift; the shift ends after 400 ms.
        s.tap(QStringLiteral("1"));
        QCOMPARE(s.dots(), 1);
        QCOMPARE(s.errorShown(), QString());
        // The fixture's clock is advanced by hand: at 399 ms the shake still runs, and one more
        // millisecond ends it exactly at 400.
        s.f.clock.advance(399ms);
        QVERIFY(s.page->isShaking());
        s.f.clock.advance(1ms);
        QVERIFY(!s.page->isShaking());
        QCOMPARE(s.page->pinDots()->targetShift(), 0.0);
        // A wrong entry never pops the page.
        QVERIFY(!s.closed);
    }

    void backspace() {
        LockScene s(false);
        awaitTask(AppLock::setPin(QStringLiteral("999999")));
        // Backspace on an empty entry does nothing.
        s.tap(QStringLiteral("<"));
        QCOMPARE(s.dots(), 0);
        // Entry goes 1, 12, 1, 13: two dots.
        s.tap(QStringLiteral("12<3"));
        QCOMPARE(s.dots(), 2);
        // "13" plus "4567" makes the sixth digit, so 134567 is checked against 999999 and refused.
        s.tap(QStringLiteral("4567"));
        s.settle();
        QTRY_COMPARE(s.errorShown(), QStringLiteral("Wrong PIN"));
        // Backspace on the emptied entry leaves the line standing; the next digit clears it.
        s.tap(QStringLiteral("<"));
        QCOMPARE(s.errorShown(), QStringLiteral("Wrong PIN"));
        s.tap(QStringLiteral("9"));
        QCOMPARE(s.errorShown(), QString());
    }

    void setUpStoresTheRepeatedPin() {
        LockScene s(true);
        s.enter(QStringLiteral("246802"));
        // Six digits move set-up to the confirm stage with the dots cleared.
        QCOMPARE(s.page->currentStage(), Stage::confirm);
        QCOMPARE(s.title(), QStringLiteral("Repeat PIN"));
        QCOMPARE(s.dots(), 0);
        // AppLock::verify still refuses 246802, so the first entry is held by the page and not
        // written.
        QVERIFY(!pinMatches(QStringLiteral("246802")));
        s.f.grab(nullptr, QStringLiteral("lock-repeat.png"));
        s.enter(QStringLiteral("246802"));
        QTRY_COMPARE(s.done, 1);
        // Only the matching second entry stores the PIN.
        QVERIFY(pinMatches(QStringLiteral("246802")));
        // Extra event passes show that onDone is called once, not again.
        s.settle();
        QCOMPARE(s.done, 1);
    }

    void setUpMismatchStartsAgain() {
        LockScene s(true);
        s.enter(QStringLiteral("111111"));
        s.enter(QStringLiteral("222222"));
        // The second entry differs, so set-up drops both and returns to the first stage with the
        // shake.
        QCOMPARE(s.errorShown(), QStringLiteral("PINs don't match — try again"));
        QCOMPARE(s.title(), QStringLiteral("Set a lock PIN"));
        QCOMPARE(s.page->currentStage(), Stage::enter);
        QVERIFY(s.page->isShaking());
        QCOMPARE(s.dots(), 0);
        QCOMPARE(s.done, 0);
        // Checks the store key directly: nothing was written for the mismatched pair.
        QVERIFY(!s.f.store->entries().contains(QStringLiteral("applock_pin_hash")));
        // Both entries are gone: the second one now counts as a first entry.
        s.enter(QStringLiteral("222222"));
        QCOMPARE(s.page->currentStage(), Stage::confirm);
        s.enter(QStringLiteral("222222"));
        QTRY_COMPARE(s.done, 1);
        QVERIFY(pinMatches(QStringLiteral("222222")));
        // 111111 was never stored.
        QVERIFY(!pinMatches(QStringLiteral("111111")));
    }

    // A failing store is not papered over: the page stays busy, only the forgotten-PIN action leads on.
    // A store that refuses the new PIN traps nobody either: set-up starts again from the first entry.
    void failingStoreOnSetUpStartsAgain() {
        LockScene s(true);
        // Every write fails, so storing the confirmed PIN throws StorageError.
        s.f.store->onCall = [](const QString& op, const QString&) {
            if (op == u"write") throw StorageError("store refused");
        };
        s.enter(QStringLiteral("123456"));
        s.enter(QStringLiteral("123456"));
        // The failed write ends the busy state; the case then checks that the page is back on the
        // first entry stage.
        QTRY_VERIFY(!s.page->isBusy());
        // Compared with the localized string from lookupL rather than a literal.
        QCOMPARE(s.errorShown(), lookupL(QStringLiteral("en")).lockStoreUnreadable());
        QCOMPARE(s.page->currentStage(), LockScreen::_Stage::enter);
        QCOMPARE(s.title(), QStringLiteral("Set a lock PIN"));
        QCOMPARE(s.done, 0);
    }

    // A store that cannot be read traps nobody: the pad says so, frees the keys and takes the PIN again.
    void failingStoreSaysSoAndTakesThePinAgain() {
        LockScene s(false);
        awaitTask(AppLock::setPin(QStringLiteral("123456")));
        // Captured by reference, so the case can turn the failure off later.
        bool failing = true;
        s.f.store->onCall = [&](const QString& op, const QString&) {
            if (failing && op == u"read") throw StorageError("store refused");
        };
        s.enter(QStringLiteral("123456"));
        QTRY_VERIFY(!s.page->isBusy());
        QVERIFY(s.keypad()->isEnabled());
        QCOMPARE(s.errorShown(), lookupL(QStringLiteral("en")).lockStoreUnreadable());
        // The failed check clears the entry, so the same six digits can be typed again.
        QCOMPARE(s.page->enteredDigits(), 0);
        QCOMPARE(s.done, 0);
        failing = false;
        // The same page, with the store now readable, accepts the PIN without being rebuilt.
        s.enter(QStringLiteral("123456"));
        QTRY_COMPARE(s.done, 1);
    }

    // The creator took the page away while the check ran: no `onDone`, so no second page is popped.
    void pageClosedWhileCheckingStaysQuiet() {
        // Built by hand because it needs a second page between root and the lock page.
        ScreenFixture f;
        f.show(new QWidget);
        awaitTask(AppLock::setPin(QStringLiteral("123456")));
        // A page under the lock page, which a stray `onDone` would close.
        auto* below = new QWidget;
        QVariant belowResult, result;
        bool belowClosed = false, closed = false;
        // Stack order is root, below, lock page.
        pushInto(f.navigator, below, &belowResult, &belowClosed);
        int done = 0;
        auto* page = new LockScreen(f.context, false, [&] {
            ++done;
            f.navigator->pop(true);
        });
        pushInto(f.navigator, page, &result, &closed);
        // Suspends the store after the PIN is written, so the next check stays in flight.
        f.store->suspendEachCall = true;
        for (QChar k : QStringLiteral("123456")) QTest::mouseClick(page->keypad()->key(k), Qt::LeftButton);
        QVERIFY(page->isBusy());
        // A pop with no value removes the lock page while its check is still suspended.
        f.navigator->pop();
        // Gives the suspended check time to go on. The case then confirms no onDone fired and
        // below is still on top.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCOMPARE(done, 0);
        QVERIFY(!belowClosed);
        QCOMPARE(f.navigator->top(), below);
    }

    void forgotPinCancelChangesNothing() {
        LockScene s(false);
        awaitTask(AppLock::setPin(QStringLiteral("123456")));
        // A signed-in user gives sign-out something to remove; Cancel must leave it.
        s.f.state.currentUser = AppUser::fromJson(Json{{"id", "u1"}, {"username", "alice"}, {"tag", "0001"}});
        QTest::mouseClick(s.page->findChild<QPushButton*>(QStringLiteral("lockForgot")), Qt::LeftButton);
        QVERIFY(s.dialogButton("lockCancel"));
        QWidget* dialog = OverlayHost::of(&s.f.window)->topContent();
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lockForgotTitle"))->text(),
                 QStringLiteral("Forgot your PIN?"));
        // Only the start of the body text is checked.
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("lockForgotBody"))
                    ->text()
                    .startsWith(QStringLiteral("The lock PIN is known only to this device")));
        QCOMPARE(s.dialogButton("lockLogOutDevice")->text(), QStringLiteral("Log out this device"));
        s.f.grab(nullptr, QStringLiteral("lock-forgot-dialog.png"));
        QTest::mouseClick(s.dialogButton("lockCancel"), Qt::LeftButton);
        s.settle();
        // Cancel removes the overlay, and the PIN, the user and the page stay as they were.
        QCOMPARE(OverlayHost::of(&s.f.window)->count(), 0);
        QVERIFY(pinMatches(QStringLiteral("123456")));
        QVERIFY(s.f.state.currentUser);
        QCOMPARE(s.done, 0);
    }

    // The whole change-PIN flow with the PIN forgotten: the device is signed out and wiped without a word to the
    // service, and the set-up page that follows stores a PIN in the emptied store.
    // Both pages are left only by finishing them: Escape, on the page or on the window, leaves them standing, also
    // while a user is signed in (the privacy screen's change-PIN flow).
    void escapeLeavesNoPage_data() {
        QTest::addColumn<bool>("setupMode");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("verify, signed in") << false << true;
        QTest::newRow("set-up, signed in") << true << true;
        QTest::newRow("verify, signed out") << false << false;
        QTest::newRow("set-up, signed out") << true << false;
    }
    // Each of the four rows pushes one lock page on root, so depth 2 means the page is still
    // there.
    void escapeLeavesNoPage() {
        QFETCH(bool, setupMode);
        QFETCH(bool, signedIn);
        ScreenFixture f;
        f.show(new QWidget);
        if (signedIn)
            f.state.currentUser = AppUser::fromJson(Json{{"id", "u1"}, {"username", "alice"}, {"tag", "0001"}});
        QVariant result;
        bool closed = false;
        auto* page = new LockScreen(f.context, setupMode, [&] { f.navigator->pop(true); });
        pushInto(f.navigator, page, &result, &closed);
        QCoreApplication::processEvents();
        // Escape is sent to the page, the navigator and the window in turn.
        QTest::keyClick(page, Qt::Key_Escape);
        QTest::keyClick(f.navigator, Qt::Key_Escape);
        QTest::keyClick(&f.window, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(!closed);
        QCOMPARE(f.navigator->top(), page);
        QCOMPARE(f.navigator->depth(), 2);
    }

    void forgotPinSignsOutThenSetUpGoesOn() {
        ScreenFixture f;
        f.show(new QWidget);
        // A reference into the store, so the emptiness check below sees the store after sign-out.
        auto& e = f.store->entries();
        awaitTask(AppLock::setPin(QStringLiteral("123456")));
        e[QStringLiteral("access_token")] = QStringLiteral("a1");
        e[QStringLiteral("refresh_token")] = QStringLiteral("r1");
        e[QStringLiteral("current_user")] = QStringLiteral(R"({"id":"u1","username":"alice","tag":"0001"})");
        e[QStringLiteral("device_id")] = QStringLiteral("d1");
        // Along with the PIN, these are every entry the sign-out must clear.
        e[QStringLiteral("signal_identity")] = QStringLiteral("{}");
        f.state.currentUser = AppUser::fromJson(Json{{"id", "u1"}, {"username", "alice"}, {"tag", "0001"}});
        f.state.deviceId = QStringLiteral("d1");

        int verified = 0, stored = 0;
        QVariant first, second;
        bool firstClosed = false, secondClosed = false;
        auto* verify = new LockScreen(f.context, false, [&] {
            ++verified;
            f.navigator->pop(true);
        });
        pushInto(f.navigator, verify, &first, &firstClosed);
        // No PIN is entered: Forgot, then the log-out button in the dialog.
        QTest::mouseClick(verify->findChild<QPushButton*>(QStringLiteral("lockForgot")), Qt::LeftButton);
        QWidget* dialog = OverlayHost::of(&f.window)->topContent();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("lockLogOutDevice")), Qt::LeftButton);
        // The verify page still closes through its onDone with true, even though no PIN was
        // entered.
        QTRY_VERIFY(firstClosed);
        QCOMPARE(first, QVariant(true));
        QCOMPARE(verified, 1);
        // The whole store is emptied, PIN included, and the user and device id are cleared from
        // state.
        QVERIFY(e.empty());
        QVERIFY(!f.state.currentUser);
        QVERIFY(!f.state.deviceId);
        QVERIFY2(f.service.requests().empty(), "no sign-out request reaches the service");

        auto* setUp = new LockScreen(f.context, true, [&] {
            ++stored;
            f.navigator->pop(true);
        });
        pushInto(f.navigator, setUp, &second, &secondClosed);
        QCOMPARE(f.navigator->top(), setUp);
        // Twelve taps: the first six are the entry, the second six the confirmation.
        for (QChar k : QStringLiteral("975310975310")) QTest::mouseClick(setUp->keypad()->key(k), Qt::LeftButton);
        QTRY_VERIFY(secondClosed);
        QCOMPARE(stored, 1);
        QVERIFY(pinMatches(QStringLiteral("975310")));
        // Both pages are gone, leaving only root.
        QCOMPARE(f.navigator->depth(), 1);
    }

    void followsTheTheme() {
        LockScene s(false);
        // The light preset is applied after the page is shown, so the keypad must pick it up while
        // it is already on screen.
        awaitTask(s.f.theme.apply(ThemeTokens::lightPreset()));
        const ThemeTokens light = ThemeTokens::lightPreset();
        QCOMPARE(s.keypad()->keyColor(), QColor::fromRgba(light.background2));
        QCOMPARE(s.keypad()->textColor(), QColor::fromRgba(light.textPrimary));
        const QImage shot = s.f.grab(nullptr, QStringLiteral("lock-light.png"));
        // The window corner shows the theme's background0.
        QCOMPARE(shot.pixelColor(2, 2), QColor::fromRgba(light.background0));
        QAbstractButton* five = s.keypad()->key(u'5');
        // A point inside the 68 by 68 key, mapped to window coordinates because the shot is
        // indexed that way.
        QCOMPARE(shot.pixelColor(five->mapTo(&s.f.window, QPoint(10, 34))), QColor::fromRgba(light.background2));
    }
};

// Creates the application and runs each private slot as a test.
QTEST_MAIN(TestLockScreen)
#include "test_lock_screen.moc"
