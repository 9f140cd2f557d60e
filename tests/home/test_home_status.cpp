/*
 * Tests the home screen's presence menu and custom status dialog by driving a real HomeShell
 * against a scripted service and reading the shared fixture state afterwards. Each test builds a
 * Shown, which puts a user into the fixture state, shows the shell and switches to the servers
 * section. The menu is opened by clicking the own-avatar dot, and the dialog through the rail's
 * _showCustomStatusDialog task. The dialog tests close it with Escape or through Save or Clear
 * before awaiting that task, then check the PATCH and GET requests recorded by the service.
 */
#include "home/home_fixture.h"
#include "screens/home/custom_status_dialog.h"
#include "screens/home/home_shell.h"
#include "screens/home/own_avatar.h"
#include "screens/home/presence_dot.h"
#include "screens/home/server_rail.h"
#include "screens/home/status_menu.h"
#include "screens/home/tactical_tab.h"
#include "screens/home/tactical_top_bar.h"
#include "support/await_task.h"
#include "widgets/overlay_host.h"
#include "widgets/typed_limit.h"

#include <QLineEdit>
#include <QPushButton>
#include "support/qt_test.h"

using namespace home_test;
using scripted::Reply;

// These declarations let QTest data columns and QFETCH carry PresenceStatus and optional strings.
Q_DECLARE_METATYPE(PresenceStatus)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Puts a user into the fixture state and shows a HomeShell on the servers tab; the default is the
// fixture's user(), and an empty optional leaves no current user.
struct Shown {
    ScreenFixture f;
    HomeShell* shell = nullptr;
    explicit Shown(std::optional<AppUser> who = user()) {
        // Set before the shell is built, so the shell is created with this user already in state.
        f.state.currentUser = std::move(who);
        shell = f.show(new HomeShell(f.context));
        QTest::mouseClick(shell->topBar()->tab(TopSection::servers), Qt::LeftButton);
    }
    OverlayHost* overlays() { return OverlayHost::of(shell); }
};

// Builds the user object the service returns, with each field given as a JSON null when its
// optional is empty.
Json meReply(const std::optional<QString>& customStatus, const std::optional<QString>& emoji) {
    Json u = userJson();
    u["customStatus"] = customStatus ? json::str(*customStatus) : Json(nullptr);
    u["statusEmoji"] = emoji ? json::str(*emoji) : Json(nullptr);
    // The service answers with the user object itself.
    return u;
}

}  // namespace

class TestHomeStatus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two window sizes, so the menu's place is shown not to depend on the window size.
    void menuOpensAtItsFixedPlace_data() {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("small window") << QSize(640, 560);
    }
    void menuOpensAtItsFixedPlace() {
        QFETCH(QSize, window);
        Shown s;
        s.f.window.resize(window);
        // Lets the resize take effect before the click.
        QCoreApplication::processEvents();
        QTest::mouseClick(s.shell->rail()->ownAvatar()->dot(), Qt::LeftButton);
        StatusMenu* menu = StatusMenu::current(s.shell);
        QVERIFY(menu);
        // The panel's top-left corner, mapped into window coordinates, must be at (80, 400) in
        // both rows.
        QCOMPARE(menu->panel()->mapTo(&s.f.window, QPoint(0, 0)), QPoint(80, 400));
        // Entries are looked up by key; "__custom__" is the key of the custom status entry, and
        // the loop also fixes their order.
        const QStringList order{"online", "idle", "dnd", "__custom__"};
        const QStringList labels{"Online", "Away", "Do not disturb", "Set a custom status..."};
        for (int i = 0; i < order.size(); ++i) QCOMPARE(menu->entry(order[i])->text(), labels[i]);
        s.f.grab(nullptr, QStringLiteral("status-menu.png"));
    }

    void avatarOutsideTheDotOpensTheProfileNotTheMenu() {
        Shown s;
        QSignalSpy profile(s.shell->rail(), &ServerRail::profileTapped);
        // (10, 10) inside the avatar lies outside its dot: exactly one profile signal and no menu.
        QTest::mouseClick(s.shell->rail()->ownAvatar(), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(profile.size(), 1);
        QVERIFY(!StatusMenu::current(s.shell));
        // The dot itself opens the menu and emits no second profile signal.
        QTest::mouseClick(s.shell->rail()->ownAvatar()->dot(), Qt::LeftButton);
        QCOMPARE(profile.size(), 1);
        QVERIFY(StatusMenu::current(s.shell));
    }

    // The presence that each way of closing the menu leaves in the state.
    void menuChoice_data() {
        QTest::addColumn<QString>("action");
        // An expected offline means no presence entry is recorded at all.
        QTest::addColumn<PresenceStatus>("presence");  // offline: nothing recorded
        QTest::addColumn<bool>("dialog");
        QTest::newRow("online") << "online" << PresenceStatus::online << false;
        QTest::newRow("away") << "idle" << PresenceStatus::idle << false;
        QTest::newRow("do not disturb") << "dnd" << PresenceStatus::dnd << false;
        QTest::newRow("custom opens the dialog") << "__custom__" << PresenceStatus::offline << true;
        QTest::newRow("escape") << "escape" << PresenceStatus::offline << false;
        QTest::newRow("click outside") << "outside" << PresenceStatus::offline << false;
    }
    void menuChoice() {
        QFETCH(QString, action);
        QFETCH(PresenceStatus, presence);
        QFETCH(bool, dialog);
        Shown s;
        QTest::mouseClick(s.shell->rail()->ownAvatar()->dot(), Qt::LeftButton);
        StatusMenu* menu = StatusMenu::current(s.shell);
        QVERIFY(menu);
        // Escape and the click outside must both close the menu without recording a presence.
        if (action == u"escape")
            QTest::keyClick(menu, Qt::Key_Escape);
        else if (action == u"outside")
            QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(900, 100));
        else
            menu->entry(action)->click();
        // Lets queued events run before the menu is checked to be gone.
        QCoreApplication::processEvents();
        QVERIFY(!StatusMenu::current(s.shell));
        const auto it = s.f.state.presence.find(QStringLiteral("u1"));
        // it->second is read only in the rows that expect an entry; the others expect find to
        // fail.
        if (presence == PresenceStatus::offline)
            QVERIFY(it == s.f.state.presence.end());
        else
            QCOMPARE(it->second, presence);
        // Only the custom entry leaves an overlay, and it must be a CustomStatusDialog.
        QCOMPARE(s.overlays()->count(), dialog ? 1 : 0);
        if (dialog) QVERIFY(qobject_cast<CustomStatusDialog*>(s.overlays()->topContent()));
        // The rail's dot follows the chosen status; with nothing chosen it shows the record's own.
        QCOMPARE(s.shell->rail()->ownAvatar()->dot()->status(),
                 presence == PresenceStatus::offline ? PresenceStatus::online : presence);
    }

    void dialogStartsFromTheUserRecord_data() {
        QTest::addColumn<std::optional<QString>>("status");
        QTest::addColumn<std::optional<QString>>("emoji");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        QTest::newRow("set") << std::optional<QString>("afk") << std::optional<QString>("🎮") << "afk"
                             << "🎮";
        // With neither field set the input is empty, the button shows the 🙂 placeholder, and
        // chosenEmoji stays empty.
        QTest::newRow("none shows the placeholder") << std::optional<QString>() << std::optional<QString>() << ""
                                                    << "🙂";
    }
    void dialogStartsFromTheUserRecord() {
        QFETCH(std::optional<QString>, status);
        QFETCH(std::optional<QString>, emoji);
        QFETCH(QString, text);
        QFETCH(QString, button);
        AppUser me = user();
        me.customStatus = status;
        me.statusEmoji = emoji;
        Shown s(me);
        // The returned task finishes only once the dialog closes, so it is kept and awaited after
        // Escape.
        auto open = s.shell->rail()->_showCustomStatusDialog();
        auto* dialog = qobject_cast<CustomStatusDialog*>(s.overlays()->topContent());
        QVERIFY(dialog);
        QCOMPARE(dialog->input()->text(), text);
        QCOMPARE(dialog->emojiButton()->text(), button);
        QCOMPARE(dialog->chosenEmoji(), emoji);
        // Typing is bounded to 128, as counted in the limit test below.
        QCOMPARE(TypedLimit::of(dialog->input()), 128);
        QCOMPARE(dialog->input()->placeholderText(), QStringLiteral("What's up?"));
        // Retried, since focus may arrive only after an event-loop turn.
        QTRY_VERIFY(dialog->input()->hasFocus());
        s.f.grab(nullptr, QStringLiteral("custom-status.png"));
        QTest::keyClick(s.overlays(), Qt::Key_Escape);
        // Closed first, so a dialog that stays open fails here instead of waiting for ever.
        QTRY_COMPARE(s.overlays()->count(), 0);
        awaitTask(std::move(open));
        // Closing with Escape must send no PATCH.
        QVERIFY(s.f.service.requestsTo("PATCH", "/users/me").empty());
    }

    // The emoji button is as narrow as its emoji: the emoji is drawn whole, not a slice of it.
    void dialogEmojiButtonShowsItsEmoji_data() {
        QTest::addColumn<std::optional<QString>>("emoji");
        QTest::newRow("chosen") << std::optional<QString>("😀");
        QTest::newRow("placeholder") << std::optional<QString>();
    }
    void dialogEmojiButtonShowsItsEmoji() {
        QFETCH(std::optional<QString>, emoji);
        AppUser me = user();
        me.statusEmoji = emoji;
        Shown s(me);
        auto open = s.shell->rail()->_showCustomStatusDialog();
        auto* dialog = qobject_cast<CustomStatusDialog*>(s.overlays()->topContent());
        QVERIFY(dialog);
        // The button is grabbed on its own, so every column scanned belongs to it.
        const QImage button = s.f.grab(dialog->emojiButton(), QStringLiteral("custom-status-emoji.png"));
        // The yellow face: columns of the button that hold its colour.
        int columns = 0;
        // Counts columns holding at least one bright, saturated pixel with a hue of 30 to 60
        // degrees; the break counts each column once.
        for (int x = 0; x < button.width(); ++x) {
            for (int y = 0; y < button.height(); ++y) {
                const QColor c = button.pixelColor(x, y);
                if (c.hsvSaturationF() > 0.5 && c.valueF() > 0.6 && c.hsvHue() >= 30 && c.hsvHue() <= 60) {
                    ++columns;
                    break;
                }
            }
        }
        // At least 15 such columns means the face is drawn wide, not clipped to a thin slice; the
        // 🙂 placeholder must pass too.
        QVERIFY2(columns >= 15, qPrintable(QStringLiteral("%1 columns of the emoji shown").arg(columns)));
        QTest::keyClick(s.overlays(), Qt::Key_Escape);
        QTRY_COMPARE(s.overlays()->count(), 0);
        awaitTask(std::move(open));
    }

    // The status limit counts what the user sees and bounds only typing: a longer stored status is shown whole.
    void dialogLimitCountsWhatTheUserSees_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        const QString fire = QStringLiteral("🔥");
        // Each 🔥 is two UTF-16 units: 130 pasted become 128 emoji, 256 units, so the limit counts
        // emoji and never keeps half of one.
        QTest::newRow("128 emoji, never a half") << "" << fire.repeated(130) << fire.repeated(128);
        // 127 letters leave room for one emoji: the first 😀 fits and the second is dropped whole.
        QTest::newRow("a pair at the limit is not split") << QString(127, u'a') << "😀😀" << QString(127, u'a') + "😀";
        // The stored 140 letters are shown whole, and the typed "x" is refused because the text is
        // already over the limit.
        QTest::newRow("a stored status over the limit is kept") << QString(140, u's') << "x" << QString(140, u's');
    }
    void dialogLimitCountsWhatTheUserSees() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        AppUser me = user();
        me.customStatus = stored.isEmpty() ? std::optional<QString>() : std::optional<QString>(stored);
        Shown s(me);
        auto open = s.shell->rail()->_showCustomStatusDialog();
        auto* dialog = qobject_cast<CustomStatusDialog*>(s.overlays()->topContent());
        QVERIFY(dialog);
        QCOMPARE(dialog->input()->text(), stored);
        // Moves the cursor to the end without selecting, so insert appends rather than replacing.
        dialog->input()->end(false);
        dialog->input()->insert(typed);  // as a paste does
        QCOMPARE(dialog->input()->text(), result);
        QTest::keyClick(s.overlays(), Qt::Key_Escape);
        QTRY_COMPARE(s.overlays()->count(), 0);
        awaitTask(std::move(open));
    }

    // What Save and Clear send, and whether the dialog closes after the service's answers.
    void dialogSends_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("emoji");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("patchStatus");
        QTest::addColumn<int>("meStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reloads");
        QTest::addColumn<bool>("closes");
        const std::optional<QString> fire("🔥");
        // Rows: Save trims spaces, whitespace-only text becomes null, an empty emoji is sent as
        // null, Clear nulls both, a refused PATCH sends no GET, and a failed GET keeps the dialog
        // open.
        QTest::newRow("save trims") << "  brb  " << fire << "save" << 200 << 200
                                    << QByteArray(R"({"customStatus":"brb","statusEmoji":"🔥"})") << true << true;
        QTest::newRow("empty text keeps the emoji")
            << "   " << fire << "save" << 200 << 200 << QByteArray(R"({"customStatus":null,"statusEmoji":"🔥"})") << true
            << true;
        QTest::newRow("placeholder is never sent")
            << "x" << std::optional<QString>() << "save" << 200 << 200
            << QByteArray(R"({"customStatus":"x","statusEmoji":null})") << true << true;
        QTest::newRow("clear sends none for both")
            << "brb" << fire << "clear" << 200 << 200 << QByteArray(R"({"customStatus":null,"statusEmoji":null})")
            << true << true;
        QTest::newRow("refused save stays open")
            << "brb" << fire << "save" << 500 << 200 << QByteArray(R"({"customStatus":"brb","statusEmoji":"🔥"})")
            << false << false;
        QTest::newRow("failed reload stays open")
            << "brb" << fire << "save" << 200 << 500 << QByteArray(R"({"customStatus":"brb","statusEmoji":"🔥"})")
            << true << false;
    }
    void dialogSends() {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, emoji);
        QFETCH(QString, button);
        QFETCH(int, patchStatus);
        QFETCH(int, meStatus);
        QFETCH(QByteArray, body);
        QFETCH(bool, reloads);
        QFETCH(bool, closes);
        Shown s;
        // The PATCH answer holds null fields while the GET answer holds "brb", so a "brb" in the
        // state after closing can only come from the reload, even in the Clear row.
        s.f.service.reply("PATCH", "/users/me",
                          patchStatus == 200 ? Reply::json(200, meReply(std::nullopt, std::nullopt))
                                             : Reply::error(patchStatus, QStringLiteral("nope")));
        s.f.service.reply("GET", "/users/me",
                          meStatus == 200 ? Reply::json(200, meReply(QStringLiteral("brb"), emoji))
                                          : Reply::error(meStatus, QStringLiteral("nope")));
        auto open = s.shell->rail()->_showCustomStatusDialog();
        auto* dialog = qobject_cast<CustomStatusDialog*>(s.overlays()->topContent());
        QVERIFY(dialog);
        dialog->input()->setText(typed);
        dialog->setChosenEmoji(emoji);
        // QPointer turns null if the dialog is deleted, showing whether it survived the failure.
        QPointer guard(dialog);
        (button == u"save" ? dialog->saveButton() : dialog->clearButton())->click();

        QTRY_COMPARE(s.f.service.requestsTo("PATCH", "/users/me").size(), std::size_t(1));
        // Compared as serialized bytes, so key order and explicit nulls both matter.
        QCOMPARE(json::serialize(s.f.service.requestsTo("PATCH", "/users/me").front().json()), body);
        if (reloads) QTRY_COMPARE(s.f.service.requestsTo("GET", "/users/me").size(), std::size_t(1));
        if (closes) {
            QTRY_COMPARE(s.overlays()->count(), 0);
            awaitTask(std::move(open));
            QCOMPARE(s.overlays()->count(), 0);
            // Reads the reloaded user: "brb" here proves the GET result was stored.
            QCOMPARE(s.f.state.currentUser->customStatus, QStringLiteral("brb"));
            return;
        }
        // Gives the failed request time to settle; the dialog must still exist with one overlay
        // and the user's text kept.
        QTest::qWait(50);
        QVERIFY(guard);
        QCOMPARE(s.overlays()->count(), 1);
        QCOMPARE(dialog->input()->text(), typed);
        if (!reloads) QVERIFY(s.f.service.requestsTo("GET", "/users/me").empty());
        // The user may try again.
        s.f.service.reply("PATCH", "/users/me", Reply::json(200, meReply(std::nullopt, std::nullopt)));
        s.f.service.reply("GET", "/users/me", Reply::json(200, meReply(QStringLiteral("brb"), emoji)));
        dialog->saveButton()->click();
        QTRY_COMPARE(s.overlays()->count(), 0);
        awaitTask(std::move(open));
        QCOMPARE(s.overlays()->count(), 0);
    }
};

// Creates the application and runs every private slot with its data rows; the moc include is
// needed because Q_OBJECT is declared in this file.
QTEST_MAIN(TestHomeStatus)
#include "test_home_status.moc"
