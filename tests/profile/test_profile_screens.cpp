// The profile page, the profile pop-up and profile editing on the state and the scripted service.

#include "core/async.h"
#include "models/color_codec.h"
#include "screens/profile/profile_edit_screen.h"
#include "screens/profile/profile_popup.h"
#include "screens/profile/profile_screen.h"
#include "support/await_task.h"
#include "support/screen_fixture.h"
#include "widgets/bottom_message.h"
#include "widgets/color_picker_field.h"
#include "widgets/fixed_file_picker.h"
#include "widgets/network_image_cache.h"
#include "widgets/overlay_host.h"
#include "widgets/page_header.h"
#include "widgets/profile_card.h"
#include "widgets/typed_limit.h"
#include "widgets/user_avatar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include "support/qt_test.h"

using scripted::Reply;

namespace {

// Builds the user record the scripted service answers with: the four base fields are fixed, and
// each key of extra is added or overwrites one, so userJson("u2", "bob", {{"displayName", "Bob"}})
// gives id, username, tag "0001", status "online" and displayName "Bob".
Json userJson(const char* id, const char* name, Json extra = Json::object()) {
    Json u = {{"id", id}, {"username", name}, {"tag", "0001"}, {"status", "online"}};
    for (auto& [k, v] : extra.items()) u[k] = v;
    return u;
}

// Shapes one friend-list entry with the user record nested under "user"; status and direction are
// passed through unchecked, so a data row can feed a status such as "blocked" that has no action
// of its own.
Json friendship(const char* id, const char* status, const char* direction, Json user) {
    return {{"friendshipId", id}, {"status", status}, {"direction", direction}, {"user", std::move(user)}};
}

// Directory that shot() points the screenshot variable at before each grab, so every picture from
// these tests lands in one place.
const QString kScreens = QStringLiteral("/tmp/shots-profile");

// A window with a signed-in user "me" (u0), the chat page target recorded instead of opened.
struct Scene {
    // Ids of the channels the openChatPage route was asked to open, in call order; an empty list
    // means no conversation was opened, which is how the "closed meanwhile" and failure rows are
    // told apart from success.
    QStringList chats;
    // Holds the state, scripted service, context, navigator, window, theme and clock that every
    // test reaches through s.f.
    ScreenFixture f;
    // The widget the fixture shows; overlays and bottom messages are looked up from it, so it must
    // outlive every page the test pushes.
    QWidget* root = nullptr;

    // The signed-in user is set twice on purpose: in the state for code that reads currentUser,
    // and as the scripted GET /users/me answer for pages that fetch it, so both sources agree
    // unless a test passes a different record.
    explicit Scene(Json me = userJson("u0", "me")) {
        f.state.currentUser = AppUser::fromJson(me);
        f.service.reply("GET", "/users/me", Reply::json(200, me));
        // Default answer for the other user's page; tests that need a slower, failing or marked-up
        // answer script the same path again.
        f.service.reply("GET", "/users/u2", Reply::json(200, userJson("u2", "bob", {{"displayName", "Bob"}})));
        f.service.reply("POST", "/dms", Reply::json(200, Json{{"id", "dm1"}, {"type", "DM"}}));
        // Records the channel id instead of pushing a chat page, so the navigator depth stays what
        // the profile tests expect.
        f.context.routes.openChatPage = [this](QWidget*, AppContext&, const ChannelModel& c) { chats << c.id; };
        root = f.show(new QWidget);
    }

    // Pushes any page type and hands back the same pointer typed as given, so callers keep the
    // page's own accessors.
    template <class Page>
    Page* push(Page* page) {
        // The push task is detached so a page that is still loading does not block the test; the
        // test waits on what it needs afterwards.
        detach(f.navigator->push(page));
        // One round of events lets the pushed page be shown and start its first request before the
        // caller looks at it.
        QCoreApplication::processEvents();
        return page;
    }
    // Returns at once, before the record arrives, for tests that need the page while it is loading
    // or failing.
    ProfileScreen* openPage(const char* id) { return push(new ProfileScreen(f.context, QString::fromLatin1(id))); }
    // Waits with QTest's default timeout for the record; on timeout it returns nullptr so the
    // caller's QVERIFY(page) fails instead of a later null dereference.
    ProfileScreen* loadedPage(const char* id) {
        ProfileScreen* page = openPage(id);
        if (!QTest::qWaitFor([&] { return page->user().has_value(); })) return nullptr;
        return page;
    }
    // Same pattern as loadedPage for the editor, which counts as loaded once its own me() record
    // is present.
    ProfileEditScreen* editor() {
        auto* page = push(new ProfileEditScreen(f.context));
        if (!QTest::qWaitFor([&] { return page->me().has_value(); })) return nullptr;
        return page;
    }
    // The content of the topmost overlay on root; tests treat a null result as "no dialog open".
    QWidget* dialog() const { return OverlayHost::of(root)->topContent(); }
    // Every request the scripted service received for this method and path, oldest first.
    std::vector<scripted::Request> sent(const QByteArray& method, const QByteArray& path) const {
        return f.service.requestsTo(method, path);
    }
    // Serializes the newest profile save as one byte string, so the comparison also pins key order
    // and explicit nulls; with no save it returns an empty array and the comparison fails visibly.
    QByteArray lastSaveBody() const {
        const auto saves = sent("PATCH", "/users/me");
        return saves.empty() ? QByteArray() : json::serialize(saves.back().json());
    }
    // The environment variable is set before each grab so pictures go under kScreens whichever
    // test takes them.
    void shot(QWidget* widget, const QString& name) {
        qputenv("QALMORA_SCREENSHOT_DIR", kScreens.toUtf8());
        f.grab(widget, name);
    }
    // A complete light token set applied and awaited before any page is pushed, so the screenshots
    // taken after it are drawn in that theme.
    void lightTheme() {
        ThemeTokens t;
        t.name = QStringLiteral("Light");
        t.accent = 0xFF5865F2;
        t.background0 = 0xFFE3E5E8;
        t.background1 = 0xFFFFFFFF;
        t.background2 = 0xFFF2F3F5;
        t.background3 = 0xFFE3E5E8;
        t.textPrimary = 0xFF060607;
        t.textMuted = 0xFF5C5E66;
        awaitTask(f.theme.apply(t));
    }
};

// Lists, in a fixed order (edit, friend, pending chip, message), the objectNames of the action
// widgets the page currently has; a missing widget is skipped, so the list shows exactly which
// actions exist, e.g. {"profileRemoveFriend", "profileMessage"} for an accepted friend.
QStringList actionNames(ProfileScreen* page) {
    QStringList out;
    // The casts give the initializer list one element type; the accessors return different widget
    // classes.
    for (QWidget* w : {static_cast<QWidget*>(page->editButton()), static_cast<QWidget*>(page->friendButton()),
                       static_cast<QWidget*>(page->pendingChip()), static_cast<QWidget*>(page->messageButton())})
        if (w) out << w->objectName();
    return out;
}

}  // namespace

// Drives the profile page, pop-up and editor against a scripted service; each test builds its own
// Scene, so no state carries over except what cleanup resets.
class TestProfileScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls cleanup after every test function; clearing the picker keeps a FixedFilePicker
    // with queued answers from leaking into later tests.
    void cleanup() { FilePicker::setInstance(nullptr); }

    // ---- Profile page ----

    void ownProfileOffersOnlyEditing() {
        // The own page is reached by the user's own id but must be loaded through /users/me, which
        // the two request counts below pin down.
        Scene s;
        ProfileScreen* page = s.loadedPage("u0");
        QVERIFY(page);
        QCOMPARE(page->header()->title(), QStringLiteral("Your profile"));
        QCOMPARE(actionNames(page), QStringList{"profileEdit"});
        QCOMPARE(page->editButton()->text(), QStringLiteral("Edit profile"));
        QCOMPARE(s.sent("GET", "/users/me").size(), std::size_t(1));
        QVERIFY(s.sent("GET", "/users/u0").empty());
        // A full-size card on the page, as opposed to the compact one the pop-up uses.
        QVERIFY(!page->card()->compact());
        // The avatar overlapping the banner is drawn whole, its presence dot included.
        auto* avatar = page->card()->findChild<QWidget*>(QStringLiteral("profileCardAvatar"));
        QVERIFY(avatar);
        QCOMPARE(avatar->size(), avatar->sizeHint());
        // The avatar keeps exactly its size hint, so neither the banner overlap nor the layout
        // clips it.
        QCOMPARE(avatar->width(), 80 + 1);
    }

    // Maps each friend-list state to the single friendship action shown beside "Message"; pending
    // in either direction shows the chip, and any other non-pending status, including an unknown
    // one, shows the remove action.
    void friendshipActionFollowsTheFriendList_data() {
        QTest::addColumn<QString>("status");  // empty: no entry
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("action");
        QTest::newRow("no entry") << ""
                                  << ""
                                  << "profileAddFriend";
        QTest::newRow("pending, received") << "pending"
                                           << "incoming"
                                           << "profilePending";
        QTest::newRow("pending, sent") << "pending"
                                       << "outgoing"
                                       << "profilePending";
        QTest::newRow("accepted") << "accepted"
                                  << "outgoing"
                                  << "profileRemoveFriend";
        QTest::newRow("another status") << "blocked"
                                        << "incoming"
                                        << "profileRemoveFriend";
    }
    void friendshipActionFollowsTheFriendList() {
        QFETCH(QString, status);
        QFETCH(QString, direction);
        QFETCH(QString, action);
        Scene s;
        // Only rows with a status add an entry; the "no entry" row leaves the friend list empty so
        // the add action is expected.
        if (!status.isEmpty())
            s.f.state.friends.push_back(
                FriendEntry::fromJson(friendship("f1", status.toUtf8(), direction.toUtf8(), userJson("u2", "bob"))));
        ProfileScreen* page = s.loadedPage("u2");
        QVERIFY(page);
        QCOMPARE(page->header()->title(), QStringLiteral("Bob"));
        // The brace list is wrapped in parentheses because its comma would otherwise split the
        // macro arguments.
        QCOMPARE(actionNames(page), (QStringList{action, "profileMessage"}));
        // The chip's wording is checked only on rows where the chip exists.
        if (page->pendingChip()) QCOMPARE(page->pendingChip()->text(), QStringLiteral("Request pending"));
    }

    // Each step scripts the friend list the service would return next, then checks the page
    // follows the reloaded list rather than guessing from its own click.
    void addFriendThenRemoveFollowTheReloadedList() {
        Scene s;
        ProfileScreen* page = s.loadedPage("u2");
        QVERIFY(page);
        s.f.service.reply("POST", "/friends/requests", Reply::json(201));
        s.f.service.reply(
            "GET", "/friends",
            Reply::json(200, Json::array({friendship("f1", "pending", "outgoing", userJson("u2", "bob"))})));
        // Sending the request is followed by a reload of /friends, whose pending entry turns the
        // button into the chip.
        page->friendButton()->click();
        QTRY_VERIFY(page->pendingChip());
        // The request names the user by username and tag taken from the loaded record, not by id.
        QCOMPARE(s.sent("POST", "/friends/requests").at(0).json(), (Json{{"username", "bob"}, {"tag", "0001"}}));
        // The other side accepts: a reload shows the remove action at once.
        s.f.service.reply(
            "GET", "/friends",
            Reply::json(200, Json::array({friendship("f1", "accepted", "outgoing", userJson("u2", "bob"))})));
        // The reload is started from the state, not the page, which shows the page updates from
        // state notifications.
        awaitTask(s.f.state.refreshFriends());
        QTRY_VERIFY(page->friendButton());
        QCOMPARE(page->friendButton()->text(), QStringLiteral("Remove friend"));
        s.f.service.reply("DELETE", "/friends/requests/f1", Reply::json(200));
        s.f.service.reply("GET", "/friends", Reply::json(200, Json::array()));
        // Removing uses the friendship id from the list entry; the empty list scripted above
        // brings back the add action.
        page->friendButton()->click();
        QTRY_COMPARE(actionNames(page), (QStringList{"profileAddFriend", "profileMessage"}));
        QCOMPARE(s.sent("DELETE", "/friends/requests/f1").size(), std::size_t(1));
    }

    // A refused request must leave the page as it was: no reload of the friend list and the same
    // button object.
    void failedFriendRequestChangesNothing() {
        Scene s;
        ProfileScreen* page = s.loadedPage("u2");
        QVERIFY(page);
        s.f.service.reply("POST", "/friends/requests", Reply::error(403, QStringLiteral("not_allowed")));
        QPushButton* before = page->friendButton();
        before->click();
        QTRY_COMPARE(s.sent("POST", "/friends/requests").size(), std::size_t(1));
        // A short pause gives any reload that would follow the failure time to be sent before its
        // absence is checked.
        QTest::qWait(50);
        QVERIFY(s.sent("GET", "/friends").empty());
        // Pointer equality shows the action was not rebuilt, not merely relabelled.
        QCOMPARE(page->friendButton(), before);
    }

    // A page that is loading, or whose load failed, keeps its header: the back arrow and Esc leave it.
    void pageThatDidNotLoadCanBeLeft_data() {
        // Eight rows: each of the two pages with one still-loading case and three failures,
        // alternating the way of leaving.
        QTest::addColumn<QString>("page");   // "profile" or "edit"
        QTest::addColumn<int>("failure");    // 0: still loading, 404, 500, -1: no answer
        QTest::addColumn<QString>("leave");  // "back" or "escape"
        for (const char* page : {"profile", "edit"}) {
            QTest::addRow("%s, loading, back", page) << page << 0 << "back";
            QTest::addRow("%s, unknown id, escape", page) << page << 404 << "escape";
            QTest::addRow("%s, service error, back", page) << page << 500 << "back";
            QTest::addRow("%s, no connection, escape", page) << page << -1 << "escape";
        }
    }
    void pageThatDidNotLoadCanBeLeft() {
        QFETCH(QString, page);
        QFETCH(int, failure);
        QFETCH(QString, leave);
        Scene s;
        // The editor loads the signed-in user from /users/me; the profile page loads the unknown
        // id u9 directly.
        const QByteArray path = page == u"edit" ? "/users/me" : "/users/u9";
        // A 5000 ms delay keeps the page loading for the whole test, -1 drops the connection
        // without an answer, and other values give that HTTP error.
        s.f.service.reply("GET", path,
                          failure == 0    ? Reply::json(200, userJson("u9", "zed")).after(5000)
                          : failure == -1 ? Reply::dropped()
                                          : Reply::error(failure, QStringLiteral("user_not_found")));
        // The editor is pushed directly rather than through editor(), which would wait for a load
        // that never succeeds here.
        QWidget* shown = page == u"edit" ? static_cast<QWidget*>(s.push(new ProfileEditScreen(s.f.context)))
                                         : static_cast<QWidget*>(s.openPage("u9"));
        // Waiting for the request ensures the page has started loading before its header is
        // checked.
        QTRY_VERIFY(!s.sent("GET", path).empty());
        auto* header = shown->findChild<PageHeader*>();
        QVERIFY(header);
        QVERIFY(header->isVisible());
        QVERIFY(header->backButton()->isVisible());
        if (failure != 0) {
            // Each page has its own objectName for the failure line; the loading row skips this
            // block because nothing has failed yet.
            const char* line = page == u"edit" ? "profileEditLoadFailed" : "profileLoadFailed";
            QTRY_VERIFY(shown->findChild<QLabel*>(line)->isVisible());
            s.shot(s.f.navigator, QStringLiteral("%1-load-failed.png").arg(page));
        }
        // Depth 2 is the root widget plus this page; leaving must bring it back to 1.
        QCOMPARE(s.f.navigator->depth(), 2);
        if (leave == u"back")
            header->backButton()->click();
        else
            QTest::keyClick(shown, Qt::Key_Escape);
        QCOMPARE(s.f.navigator->depth(), 1);
    }

    // The answer is held until the page is gone; afterwards the page, if not yet deleted, must
    // still have no record and the navigator must not move.
    void answerAfterThePageClosedChangesNothing() {
        Scene s;
        s.f.service.reply("GET", "/users/u2", Reply::json(200, userJson("u2", "bob")).heldBack());
        // QPointer turns null once the popped page is deleted, so the check below covers both a
        // deleted and a not-yet-deleted page.
        QPointer<ProfileScreen> page = s.openPage("u2");
        s.f.navigator->pop();
        // Releasing only after the request is held ensures the answer really arrives after the
        // pop.
        QTRY_COMPARE(s.f.service.heldReplies(), 1);
        s.f.service.releaseHeld();
        // Returns once the client has no request in flight, so the released answer has been
        // handled before the checks.
        QVERIFY(settleRequests(s.f.state.api));
        QVERIFY(!page || !page->user());
        QCOMPARE(s.f.navigator->depth(), 1);
    }

    // "Message" opens the conversation when its answer comes, unless the page was closed in the meantime (a popped
    // page is still alive until its deferred delete).
    void messageOpensTheConversationOnlyFromAnOpenPage_data() {
        // Three rows: the answer opens dm1 only when the page is still open and the service
        // succeeds.
        QTest::addColumn<bool>("closeFirst");
        QTest::addColumn<int>("dmStatus");
        QTest::addColumn<QStringList>("chats");
        QTest::newRow("page open") << false << 200 << QStringList{"dm1"};
        QTest::newRow("page closed meanwhile") << true << 200 << QStringList{};
        QTest::newRow("open fails") << false << 500 << QStringList{};
    }
    void messageOpensTheConversationOnlyFromAnOpenPage() {
        QFETCH(bool, closeFirst);
        QFETCH(int, dmStatus);
        QFETCH(QStringList, chats);
        Scene s;
        ProfileScreen* page = s.loadedPage("u2");
        QVERIFY(page);
        // The DM answer is built per row and held back so the page can be closed before it
        // arrives.
        const Reply answer = dmStatus == 200 ? Reply::json(200, Json{{"id", "dm1"}, {"type", "DM"}})
                                             : Reply::error(dmStatus, QStringLiteral("x"));
        s.f.service.reply("POST", "/dms", answer.heldBack());
        page->messageButton()->click();
        if (closeFirst) s.f.navigator->pop();
        QTRY_COMPARE(s.f.service.heldReplies(), 1);
        // Nothing may open before the answer is released, even on the row that keeps the page
        // open.
        QVERIFY(s.chats.isEmpty());
        s.f.service.releaseHeld();
        // The answer has been acted on once the client has no request left in flight.
        QVERIFY(settleRequests(s.f.state.api));
        // Exactly one DM request per click, carrying only the other user's id, whichever row runs.
        QCOMPARE(s.sent("POST", "/dms").size(), std::size_t(1));
        QCOMPARE(s.chats, chats);
        QCOMPARE(s.sent("POST", "/dms").at(0).json(), (Json{{"userId", "u2"}}));
    }

    // A presence the state has seen overrides the record's own status; -1 means the state has
    // none, so the record's "online" is shown.
    void presenceComesFromTheStateOrTheRecord_data() {
        QTest::addColumn<int>("statePresence");  // -1: none seen
        QTest::addColumn<int>("shown");
        QTest::newRow("not seen: the record's own") << -1 << int(PresenceStatus::online);
        QTest::newRow("seen idle") << int(PresenceStatus::idle) << int(PresenceStatus::idle);
        QTest::newRow("seen offline") << int(PresenceStatus::offline) << int(PresenceStatus::offline);
    }
    void presenceComesFromTheStateOrTheRecord() {
        QFETCH(int, statePresence);
        QFETCH(int, shown);
        Scene s;
        // State presence is set before the page loads, so the first card already shows it.
        if (statePresence >= 0) s.f.state.presence[QStringLiteral("u2")] = PresenceStatus(statePresence);
        ProfileScreen* page = s.loadedPage("u2");
        QVERIFY(page);
        QCOMPARE(int(page->card()->shownPresence()), shown);
        // A change of presence shows at once; unrelated notifications leave the card as it is.
        ProfileCard* card = page->card();
        // A notification without a presence change must leave the same card object in place.
        s.f.state.notifyListeners();
        QCOMPARE(page->card(), card);
        // Changing the state's presence and notifying updates the shown presence without reloading
        // the record.
        s.f.state.presence[QStringLiteral("u2")] = PresenceStatus::dnd;
        s.f.state.notifyListeners();
        QCOMPARE(page->card()->shownPresence(), PresenceStatus::dnd);
    }

    // Opening the editor and coming back triggers a third GET /users/me (page load, editor load,
    // reload); its 50 ms delay keeps the reload pending while the old card is checked.
    void returningFromEditingReloadsWithoutASpinner() {
        Scene s;
        ProfileScreen* page = s.loadedPage("u0");
        QVERIFY(page);
        s.f.service.reply("GET", "/users/me",
                          Reply::json(200, userJson("u0", "me", {{"displayName", "New"}})).after(50));
        page->editButton()->click();
        // Depth 3 is root, profile page and editor.
        QTRY_COMPARE(s.f.navigator->depth(), 3);
        QVERIFY(qobject_cast<ProfileEditScreen*>(s.f.navigator->top()));
        s.f.navigator->pop();
        QTRY_COMPARE(s.sent("GET", "/users/me").size(), std::size_t(3));
        // The old record stays on screen until the new one replaces it.
        QVERIFY(page->card());
        // Checked before the delayed reply, the stack must still be at index 2 during the reload.
        QCOMPARE(page->findChild<QStackedWidget*>()->currentIndex(), 2);
        QTRY_COMPARE(page->user()->shownName(), QStringLiteral("New"));
    }

    // Markup-like characters in name, bio and pronouns must reach the labels unchanged and be
    // drawn as text, not formatted.
    void namesAndTextsAreShownAsPlainText() {
        Scene s;
        s.f.service.reply(
            "GET", "/users/u2",
            Reply::json(200,
                        userJson("u2", "bob",
                                 {{"displayName", "<b>Bob</b>"}, {"bio", "<i>hi</i>"}, {"pronouns", "<u>he</u>"}})));
        ProfileScreen* page = s.loadedPage("u2");
        QVERIFY(page);
        // The header title keeps the raw string, tags included.
        QCOMPARE(page->header()->title(), QStringLiteral("<b>Bob</b>"));
        auto* title = page->header()->findChild<QLabel*>(QStringLiteral("pageTitle"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        for (const char* name : {"profileCardBio", "profileCardPronouns"}) {
            auto* label = page->card()->findChild<QLabel*>(QString::fromLatin1(name));
            QVERIFY2(label, name);
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }

    // Each theme at a wide width and at a narrow one; the narrow width also exercises the stacked
    // editor layout.
    void screenshots_data() {
        QTest::addColumn<bool>("light");
        QTest::addColumn<int>("width");
        QTest::newRow("dark, 1280") << false << 1280;
        QTest::newRow("light, 1280") << true << 1280;
        QTest::newRow("dark, narrow") << false << 420;
        QTest::newRow("light, narrow") << true << 420;
    }
    void screenshots() {
        QFETCH(bool, light);
        QFETCH(int, width);
        // The row decides the file suffix, e.g. "light-420.png".
        const QString suffix = QStringLiteral("%1-%2.png").arg(light ? "light" : "dark").arg(width);
        // A record with every visible field filled, including badges and banner colours, so the
        // screenshots show a complete card.
        Json me = userJson("u0", "me",
                           {{"displayName", "Marta"},
                            {"pronouns", "she/her"},
                            {"bio", "Hello there."},
                            {"customStatus", "Working"},
                            {"statusEmoji", "🔥"},
                            {"isPremium", true},
                            {"bannerColor", -1424062},
                            {"bannerGradientEnd", -10983950},
                            {"createdAt", "2024-03-05T10:00:00Z"},
                            {"badges", Json::array({Json{{"id", "b1"},
                                                         {"key", "early"},
                                                         {"name", "Early"},
                                                         {"description", "Joined early"},
                                                         {"icon", "⭐"},
                                                         {"color", -10983950}}})}});
        Scene s(me);
        // The window is sized before any page is pushed, so each page is first laid out at the
        // row's width.
        s.f.window.resize(width, 720);
        if (light) s.lightTheme();
        // An accepted friend entry gives the other user's page its remove action in the picture.
        s.f.state.friends.push_back(
            FriendEntry::fromJson(friendship("f1", "accepted", "outgoing", userJson("u2", "bob"))));
        ProfileScreen* own = s.loadedPage("u0");
        QVERIFY(own);
        s.shot(nullptr, "profile-own-" + suffix);
        s.f.navigator->pop();
        QVERIFY(s.loadedPage("u2"));
        s.shot(nullptr, "profile-other-" + suffix);
        s.f.navigator->pop();
        // Lets the pop finish before the pop-up is opened over root.
        QCoreApplication::processEvents();
        detach(showProfilePopup(s.root, s.f.context, QStringLiteral("u2")));
        QTRY_VERIFY(s.dialog());
        s.shot(nullptr, "popup-" + suffix);
        // The pop-up is closed before the editor is pushed, so the editor picture has no overlay.
        OverlayHost::of(s.root)->closeTop();
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        s.shot(nullptr, "edit-" + suffix);
        // The arrangement switches above 760 pixels, the boundary widthChoosesTheArrangement pins
        // down.
        QCOMPARE(edit->sideBySide(), width > 760);
    }

    // ---- Pop-up ----

    void popupActions_data() {
        // The own pop-up offers only "Full profile"; another user's also offers "Message".
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("own profile") << "u0" << QStringList{"Full profile"};
        QTest::newRow("someone else") << "u2" << QStringList{"Full profile", "Message"};
    }
    void popupActions() {
        QFETCH(QString, userId);
        QFETCH(QStringList, buttons);
        Scene s;
        detach(showProfilePopup(s.root, s.f.context, userId));
        QTRY_VERIFY(s.dialog());
        QStringList shown;
        // Button texts are gathered in child order and compared as an ordered list, so order
        // matters too.
        for (auto* b : s.dialog()->findChildren<QPushButton*>()) shown << b->text();
        QCOMPARE(shown, buttons);
        auto* card = s.dialog()->findChild<ProfileCard*>();
        // The pop-up uses the compact card, at most 360 pixels wide.
        QVERIFY(card->compact());
        QVERIFY(card->width() <= 360);
        // As on the page, the own record is fetched from /users/me, not by id, and only once.
        QCOMPARE(s.sent("GET", userId == u"u0" ? "/users/me" : "/users/u2").size(), std::size_t(1));
    }

    // The fetch is delayed 100 ms so the anchoring view goes away while it is pending; the pop-up
    // must still finish and never show a dialog.
    void popupForAViewThatWentAwayShowsNothing_data() {
        QTest::addColumn<QString>("gone");  // "deleted", "hidden", "page popped"
        QTest::newRow("row deleted") << "deleted";
        QTest::newRow("covered") << "hidden";
        QTest::newRow("its page closed") << "page popped";
    }
    void popupForAViewThatWentAwayShowsNothing() {
        QFETCH(QString, gone);
        Scene s;
        s.f.service.reply("GET", "/users/u2", Reply::json(200, userJson("u2", "bob")).after(100));
        auto* page = s.push(new QWidget);
        auto* row = new QWidget(page);
        row->show();
        bool finished = false;
        // The coroutine sets finished only after the pop-up's task completes, so the flag shows
        // the task ended even though nothing was shown.
        auto run = [&]() -> QCoro::Task<> {
            auto popup = showProfilePopup(row, s.f.context, QStringLiteral("u2"));
            co_await popup;
            finished = true;
        };
        detach(run());
        // Three ways the anchor goes away: deleted, hidden, or its whole page popped.
        if (gone == u"deleted")
            delete row;
        else if (gone == u"hidden")
            row->hide();
        else
            s.f.navigator->pop();
        QTRY_VERIFY(finished);
        QVERIFY(!s.dialog());
    }

    // Only a failed DM request leaves the dialog open; success closes it after opening dm1, and
    // closing it first means nothing opens.
    void popupMessage_data() {
        QTest::addColumn<QString>("meanwhile");  // "", "dialog closed"
        QTest::addColumn<int>("dmStatus");
        QTest::addColumn<QStringList>("chats");
        QTest::addColumn<bool>("stillOpen");
        QTest::newRow("opens the conversation") << "" << 200 << QStringList{"dm1"} << false;
        QTest::newRow("dialog closed meanwhile") << "dialog closed" << 200 << QStringList{} << false;
        QTest::newRow("open fails") << "" << 500 << QStringList{} << true;
    }
    void popupMessage() {
        QFETCH(QString, meanwhile);
        QFETCH(int, dmStatus);
        QFETCH(QStringList, chats);
        QFETCH(bool, stillOpen);
        Scene s;
        const Reply answer = dmStatus == 200 ? Reply::json(200, Json{{"id", "dm1"}, {"type", "DM"}})
                                             : Reply::error(dmStatus, QStringLiteral("x"));
        // Held back so the dialog can be closed before the answer arrives.
        s.f.service.reply("POST", "/dms", answer.heldBack());
        bool finished = false;
        auto run = [&]() -> QCoro::Task<> {
            auto popup = showProfilePopup(s.root, s.f.context, QStringLiteral("u2"));
            co_await popup;
            finished = true;
        };
        detach(run());
        QTRY_VERIFY(s.dialog());
        QWidget* dialog = s.dialog();
        dialog->findChild<QPushButton*>(QStringLiteral("profilePopupMessage"))->click();
        // On the "dialog closed" row the overlay is closed while the DM request is still held.
        if (!meanwhile.isEmpty()) OverlayHost::of(s.root)->closeTop();
        QTRY_COMPARE(s.f.service.heldReplies(), 1);
        QVERIFY(s.chats.isEmpty());
        s.f.service.releaseHeld();
        // The answer has been acted on once the client has no request left in flight.
        QVERIFY(settleRequests(s.f.state.api));
        QCOMPARE(s.sent("POST", "/dms").size(), std::size_t(1));
        QCOMPARE(s.chats, chats);
        // Pointer equality tells whether the very same dialog is still on top; on the failure row
        // it must be.
        QCOMPARE(s.dialog() == dialog, stillOpen);
        // The pop-up task finishes exactly when its dialog is gone.
        QCOMPARE(finished, !stillOpen);
        // The pop-up completes when it closes, whoever closes it.
        if (stillOpen) OverlayHost::of(s.root)->closeTop();
        QTRY_VERIFY(finished);
    }

    // The route is replaced after the dialog shows; clicking "Full profile" closes the dialog at
    // once and asks the route for u2's page.
    void popupFullProfilePushesThePage() {
        Scene s;
        detach(showProfilePopup(s.root, s.f.context, QStringLiteral("u2")));
        QTRY_VERIFY(s.dialog());
        QStringList profiles;
        // Records the requested profile id instead of pushing a page.
        s.f.context.routes.openProfilePage = [&profiles](QWidget*, AppContext&, const QString& id) { profiles << id; };
        s.dialog()->findChild<QPushButton*>(QStringLiteral("profilePopupFullProfile"))->click();
        QVERIFY(!s.dialog());
        QCOMPARE(profiles, QStringList{QStringLiteral("u2")});
    }

    // A failed fetch ends the pop-up task with an exception, which awaitTask passes on, and no
    // dialog is left behind.
    void popupWhoseFetchFailsShowsNothing() {
        Scene s;
        s.f.service.reply("GET", "/users/u2", Reply::error(404, QStringLiteral("user_not_found")));
        bool failed = false;
        try {
            awaitTask(showProfilePopup(s.root, s.f.context, QStringLiteral("u2")));
        } catch (const std::exception&) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(!s.dialog());
    }

    // ---- Profile editing ----

    void recordWithoutColoursSavesTheDefaults() {
        // A record with no colours: every picker starts from the same default, the gradient end
        // shows none, and the saved body sends null for every empty field with only bannerColor
        // filled in.
        Scene s;
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        QCOMPARE(edit->header()->title(), QStringLiteral("Edit profile"));
        QCOMPARE(edit->avatarColorPicker()->value().rgba(), 0xFF5865F2u);
        QCOMPARE(edit->bannerColorPicker()->value().rgba(), 0xFF5865F2u);
        QCOMPARE(edit->gradientEndPicker()->value().rgba(), 0xFF5865F2u);
        QVERIFY(edit->gradientEndPicker()->isNone());
        // The avatar colour is shown as a default but not marked chosen, which is why the save
        // sends avatarColor as null.
        QVERIFY(!edit->avatarColorSet());
        // With no display name, the field's placeholder is the username.
        QCOMPARE(edit->displayNameField()->placeholderText(), QStringLiteral("me"));
        s.f.service.reply("PATCH", "/users/me", Reply::json(200));
        edit->saveButton()->click();
        // A successful save pops the editor back to the root.
        QTRY_COMPARE(s.f.navigator->depth(), 1);
        // The expected body is a byte string, so it also fixes key order and which keys appear as
        // null.
        QCOMPARE(s.lastSaveBody(),
                 QByteArray(R"({"displayName":null,"pronouns":null,"bio":null,"customStatus":null,"statusEmoji":null,)"
                            R"("avatarUrl":null,"avatarEmoji":null,"avatarColor":null,"bannerColor":-10983950,)"
                            R"("bannerGradientEnd":null,"nameColor":null})"));
        QCOMPARE(s.sent("GET", "/users/me").size(), std::size_t(2));  // the load and the refresh after the save
        // Success is reported with a bottom message on root.
        QVERIFY(BottomMessage::current(s.root));
        QCOMPARE(BottomMessage::current(s.root)->text(), QStringLiteral("Profile saved ✨"));
    }

    // Each row is typed into all four text fields; whitespace is trimmed and an empty result is
    // sent as null.
    void textFieldsAreTrimmedAndEmptyOnesSentAsNull_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("only spaces") << "   " << QByteArray("null");
        QTest::newRow("spaces around") << "  Ann B  " << QByteArray(R"("Ann B")");
        QTest::newRow("empty") << "" << QByteArray("null");
        QTest::newRow("plain") << "Ann" << QByteArray(R"("Ann")");
    }
    void textFieldsAreTrimmedAndEmptyOnesSentAsNull() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        // The record already has text in these fields, so the typed values replace existing ones.
        Scene s(userJson("u0", "me", {{"displayName", "Old"}, {"bio", "Old bio"}, {"customStatus", "old"}}));
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        QCOMPARE(edit->displayNameField()->text(), QStringLiteral("Old"));
        edit->displayNameField()->setText(typed);
        edit->pronounsField()->setText(typed);
        // The bio is a multi-line edit and takes plain text, unlike the three line edits.
        edit->bioField()->setPlainText(typed);
        edit->customStatusField()->setText(typed);
        s.f.service.reply("PATCH", "/users/me", Reply::json(200));
        edit->saveButton()->click();
        QTRY_COMPARE(s.sent("PATCH", "/users/me").size(), std::size_t(1));
        const Json body = s.sent("PATCH", "/users/me")[0].json();
        // Each field is compared as serialized JSON, e.g. "  Ann B  " must become "\"Ann B\"" and
        // "   " must become null.
        for (const char* key : {"displayName", "pronouns", "bio", "customStatus"})
            QCOMPARE(json::serialize(body[key]), sent);
    }

    // A non-premium save drops the stored name colour as null; a premium save keeps it unless the
    // none swatch is chosen, and choosing a colour after none sends that colour.
    void nameColourFollowsThePremiumFlag_data() {
        QTest::addColumn<bool>("premium");
        QTest::addColumn<QString>("action");  // "", "none", "pick"
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("not premium, record had one") << false << "" << QByteArray("null");
        QTest::newRow("premium, kept") << true << "" << QByteArray("-1424062");
        QTest::newRow("premium, none swatch") << true << "none" << QByteArray("null");
        QTest::newRow("premium, none then a colour") << true << "pick" << QByteArray("-16777216");
    }
    void nameColourFollowsThePremiumFlag() {
        QFETCH(bool, premium);
        QFETCH(QString, action);
        QFETCH(QByteArray, sent);
        // Every row starts from the same stored name colour; only the premium flag differs.
        Scene s(userJson("u0", "me", {{"isPremium", premium}, {"nameColor", -1424062}}));
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        // The name colour picker is shown only to premium users, and the note explaining it only
        // to others.
        QCOMPARE(edit->nameColorPicker()->isVisible(), premium);
        QCOMPARE(edit->premiumNote()->isVisible(), !premium);
        // Only premium rows set an action, so the picker is visible when its swatches are clicked.
        if (!action.isEmpty()) {
            // The none swatch clears the choice but keeps the colour, so choosing again starts from it.
            QTest::mouseClick(edit->nameColorPicker()->swatches().first(), Qt::LeftButton);
            QVERIFY(!edit->nameColorSet());
            QVERIFY(edit->nameColorPicker()->isNone());
            QCOMPARE(edit->nameColor(), dbIntToColor(-1424062));
            if (action == u"pick") {
                QTest::mouseClick(edit->nameColorPicker()->swatches().at(24), Qt::LeftButton);  // the black preset
                // Picking a swatch after none marks the colour chosen again.
                QVERIFY(edit->nameColorSet());
            }
        }
        s.f.service.reply("PATCH", "/users/me", Reply::json(200));
        edit->saveButton()->click();
        QTRY_COMPARE(s.sent("PATCH", "/users/me").size(), std::size_t(1));
        // Only the nameColor key is compared; the rest of the body is covered by other tests.
        QCOMPARE(json::serialize(s.sent("PATCH", "/users/me")[0].json()["nameColor"]), sent);
    }

    // Choosing none for the gradient end flattens the preview at once and saves null for the end
    // while keeping the banner colour.
    void gradientNoneSwatchSendsNullAndAFlatBanner() {
        Scene s(userJson("u0", "me", {{"bannerColor", -1424062}, {"bannerGradientEnd", -10983950}}));
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        QVERIFY(!edit->gradientEndPicker()->isNone());
        // The preview starts from the record's gradient end.
        QCOMPARE(edit->preview()->user().bannerGradientEnd, std::optional<std::int64_t>(-10983950));
        QTest::mouseClick(edit->gradientEndPicker()->swatches().first(), Qt::LeftButton);
        QVERIFY(edit->gradientEndPicker()->isNone());
        // The preview is updated immediately by the click, before any save.
        QCOMPARE(edit->preview()->user().bannerGradientEnd, std::nullopt);
        s.f.service.reply("PATCH", "/users/me", Reply::json(200));
        edit->saveButton()->click();
        QTRY_COMPARE(s.sent("PATCH", "/users/me").size(), std::size_t(1));
        const Json body = s.sent("PATCH", "/users/me")[0].json();
        QCOMPARE(body["bannerGradientEnd"], Json(nullptr));
        QCOMPARE(body["bannerColor"], Json(-1424062));
    }

    // Only addresses the image loader fetches are saved: http or https with a host.
    void pictureAddressCheck_data() {
        // Rows cover accepted inputs (empty, https, upper-case http) and rejected ones: no scheme,
        // other schemes, no host and a fragment.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("savable");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("https") << "https://img.example/a.png" << true;
        QTest::newRow("http, upper-case scheme") << "HTTP://img.example/a.png" << true;
        QTest::newRow("no scheme") << "img.example/a.png" << false;
        QTest::newRow("ftp") << "ftp://img.example/a.png" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("no host") << "https:///a.png" << false;
        QTest::newRow("fragment") << "https://img.example/a.png#x" << false;
    }
    // The static check is compared first, then the same address goes through the editor with
    // spaces around it, showing it is trimmed before the check.
    void pictureAddressCheck() {
        QFETCH(QString, address);
        QFETCH(bool, savable);
        QCOMPARE(ProfileEditScreen::isSavableAddress(address), savable);
        Scene s;
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        // Leading and trailing spaces are added so trimming is exercised on every row.
        edit->avatarUrlField()->setText("  " + address + " ");
        s.f.service.reply("PATCH", "/users/me", Reply::json(200));
        edit->saveButton()->click();
        if (savable) {
            QTRY_COMPARE(s.sent("PATCH", "/users/me").size(), std::size_t(1));
            const Json sent = s.sent("PATCH", "/users/me")[0].json()["avatarUrl"];
            // An empty address saves as null; any other savable one is sent trimmed.
            QCOMPARE(sent, address.isEmpty() ? Json(nullptr) : json::str(address));
            return;
        }
        // An unsavable address never reaches the service: the error line is shown and the save
        // button stays usable for a corrected address.
        QTRY_VERIFY(edit->error());
        QCOMPARE(*edit->error(), QStringLiteral("Avatar URL must be a full address (https://...)"));
        QVERIFY(edit->errorLine()->isVisible());
        QVERIFY(edit->saveButton()->isEnabled());
        QVERIFY(s.sent("PATCH", "/users/me").empty());
    }

    // An upload held open for 150 ms: while it runs the upload and save buttons are off; when it
    // ends the returned address fills the field, the avatar emoji is dropped and a later save
    // sends the new address.
    void uploadReplacesTheAddressAndHoldsTheSave() {
        Scene s(userJson("u0", "me", {{"avatarEmoji", "🐱"}}));
        auto picker = std::make_shared<FixedFilePicker>();
        // The picker hands back a four-byte file named me.png without opening a dialog.
        picker->answers.push_back(PickedFile{QByteArray("\x89PNG"), QStringLiteral("me.png")});
        FilePicker::setInstance(picker);
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        QCOMPARE(edit->emojiButton()->text(), QStringLiteral("Emoji: 🐱"));
        QVERIFY(edit->removeEmojiButton()->isVisible());
        s.f.service.reply(
            "POST", "/users/me/avatar",
            Reply::json(200, userJson("u0", "me", {{"avatarUrl", "https://img.example/new.png"}})).after(150));
        edit->uploadButton()->click();
        QTRY_VERIFY(edit->uploading());
        // The picker was asked with this list of file extensions.
        QCOMPARE(picker->asked.at(0), (QStringList{"png", "jpg", "jpeg", "webp", "gif"}));
        QVERIFY(!edit->uploadButton()->isEnabled());
        // The busy property is set on the upload button while the upload runs.
        QVERIFY(edit->uploadButton()->property("busy").toBool());
        // A save now would send the address from before the upload.
        QVERIFY(!edit->saveButton()->isEnabled());
        QTRY_VERIFY(!edit->uploading());
        QCOMPARE(edit->avatarUrlField()->text(), QStringLiteral("https://img.example/new.png"));
        // The upload clears the emoji the record had, in the editor state, the remove button and
        // the preview alike.
        QCOMPARE(edit->avatarEmoji(), std::nullopt);
        QVERIFY(!edit->removeEmojiButton()->isVisible());
        QCOMPARE(edit->preview()->user().avatarEmoji, std::nullopt);
        QVERIFY(edit->saveButton()->isEnabled());
        // The multipart part carries the picked file's name.
        QCOMPARE(s.sent("POST", "/users/me/avatar").at(0).parts.at(0).fileName, QByteArray("me.png"));
        QCOMPARE(s.sent("GET", "/users/me").size(), std::size_t(2));  // the refresh after the upload
        s.f.service.reply("PATCH", "/users/me", Reply::json(200));
        edit->saveButton()->click();
        QTRY_COMPARE(s.sent("PATCH", "/users/me").size(), std::size_t(1));
        QCOMPARE(s.sent("PATCH", "/users/me")[0].json()["avatarUrl"], Json("https://img.example/new.png"));
    }

    // 0 picks a file one byte over the picker's size limit, which must be refused before any
    // request; other values make the service refuse or drop the upload.
    void uploadFailuresShowTheErrorLine_data() {
        QTest::addColumn<int>("failure");  // 0: file too large, else the upload's status, -1: no answer
        QTest::addColumn<QString>("startsWith");
        QTest::newRow("file over 8 MiB") << 0 << "Couldn't upload photo: the file is larger than 8 MiB";
        QTest::newRow("service refuses") << 413 << "Couldn't upload photo: too_large";
        QTest::newRow("no answer") << -1 << "Couldn't upload photo: ";
    }
    void uploadFailuresShowTheErrorLine() {
        QFETCH(int, failure);
        QFETCH(QString, startsWith);
        Scene s;
        auto picker = std::make_shared<FixedFilePicker>();
        // kMaxBytes + 1 is the smallest refused size; 16 bytes passes the local check so the
        // service's answer decides.
        const qsizetype size = failure == 0 ? FilePicker::kMaxBytes + 1 : 16;
        picker->answers.push_back(PickedFile{QByteArray(size, 'x'), QStringLiteral("big.png")});
        FilePicker::setInstance(picker);
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        // Scripted only for rows that reach the service; the oversized row never sends.
        s.f.service.reply("POST", "/users/me/avatar",
                          failure == -1 ? Reply::dropped() : Reply::error(failure, QStringLiteral("too_large")));
        edit->uploadButton()->click();
        QTRY_VERIFY(edit->error());
        // The message starts with the row's prefix, e.g. "Couldn't upload photo: too_large" for
        // the 413 refusal.
        QVERIFY2(edit->error()->startsWith(startsWith), qPrintable(*edit->error()));
        // The message must not expose the HTTP status wording or the request path.
        QVERIFY2(!edit->error()->contains(QStringLiteral("HTTP")) && !edit->error()->contains(QStringLiteral("/users")),
                 qPrintable(*edit->error()));
        // Something follows the prefix even when the connection drops without an answer.
        QVERIFY(edit->error()->size() > QStringLiteral("Couldn't upload photo: ").size());
        QVERIFY(edit->errorLine()->isVisible());
        // The size check happens before upload, so the service never sees the oversized file.
        if (failure == 0) QVERIFY(s.sent("POST", "/users/me/avatar").empty());
        QTRY_VERIFY(!edit->uploading());
        QVERIFY(edit->uploadButton()->isEnabled());
        QVERIFY(edit->saveButton()->isEnabled());
        // A failed upload leaves the address field as it was, empty here.
        QCOMPARE(edit->avatarUrlField()->text(), QString());
    }

    // The error line ends with the service's reason, or its code when it gives no reason.
    void saveFailureKeepsThePageOpen_data() {
        // Rows: a refusal with a reason shows the reason, one without shows the error code "bad",
        // and a failed refresh after a successful update shows that refresh error's "x".
        QTest::addColumn<int>("updateStatus");
        QTest::addColumn<int>("refreshStatus");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown");
        QTest::newRow("update refused with a reason") << 400 << 200 << "Display name is taken"
                                                      << "Couldn't save: Display name is taken";
        QTest::newRow("update refused with a code") << 400 << 200 << ""
                                                    << "Couldn't save: bad";
        QTest::newRow("refresh fails after the update") << 200 << 500 << ""
                                                        << "Couldn't save: x";
    }
    void saveFailureKeepsThePageOpen() {
        QFETCH(int, updateStatus);
        QFETCH(int, refreshStatus);
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        Scene s;
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        edit->displayNameField()->setText(QStringLiteral("Typed"));
        // The refusal always carries the code; the reason is added only on the row that has one.
        Json refusal{{"error", "bad"}};
        if (!reason.isEmpty()) refusal["reason"] = json::str(reason);
        s.f.service.reply("PATCH", "/users/me",
                          updateStatus == 200 ? Reply::json(200) : Reply::json(updateStatus, refusal));
        // Only the last row scripts a failing refresh; the others keep the Scene's successful GET
        // /users/me.
        if (refreshStatus != 200)
            s.f.service.reply("GET", "/users/me", Reply::error(refreshStatus, QStringLiteral("x")));
        edit->saveButton()->click();
        QTRY_VERIFY(edit->error());
        QCOMPARE(*edit->error(), shown);
        // After any failure the editor stays on top, is no longer saving, and keeps what was
        // typed.
        QCOMPARE(s.f.navigator->top(), edit);
        QVERIFY(!edit->saving());
        QVERIFY(edit->saveButton()->isEnabled());
        QCOMPARE(edit->displayNameField()->text(), QStringLiteral("Typed"));
        // The next save starts by clearing the line.
        s.f.service.reply("PATCH", "/users/me", Reply::json(200).after(200));
        s.f.service.reply("GET", "/users/me", Reply::json(200, userJson("u0", "me")));
        edit->saveButton()->click();
        // Checked straight after the click, before the delayed answer: the old error is gone and
        // saving has begun.
        QVERIFY(!edit->error());
        QVERIFY(edit->saving());
        QVERIFY(!edit->saveButton()->isEnabled());
        // The successful second save pops the editor.
        QTRY_COMPARE(s.f.navigator->depth(), 1);
    }

    // Clearing the status emoji resets its button to the placeholder and hides the clear button
    // but keeps the status text; the avatar emoji, absent in the record, shows as a plain "Emoji"
    // button.
    void emojiChoices() {
        Scene s(userJson("u0", "me", {{"statusEmoji", "🔥"}, {"customStatus", "busy"}}));
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        QCOMPARE(edit->statusEmojiButton()->text(), QStringLiteral("🔥"));
        QVERIFY(edit->statusClearButton()->isVisible());
        edit->statusClearButton()->click();
        QCOMPARE(edit->statusEmoji(), std::nullopt);
        QCOMPARE(edit->statusEmojiButton()->text(), QStringLiteral("🙂"));
        QVERIFY(!edit->statusClearButton()->isVisible());
        QCOMPARE(edit->customStatusField()->text(), QStringLiteral("busy"));
        QCOMPARE(edit->emojiButton()->text(), QStringLiteral("Emoji"));
        QVERIFY(!edit->removeEmojiButton()->isVisible());
        // A sheet dismissed without a choice changes nothing.
        edit->emojiButton()->click();
        // Either a dialog or any overlay counts as the emoji sheet having opened.
        QTRY_VERIFY(s.dialog() || OverlayHost::of(s.root)->count() > 0);
        OverlayHost::of(s.root)->closeTop();
        // A short wait lets any late handling of the dismissal run before the check.
        QTest::qWait(20);
        QCOMPARE(edit->avatarEmoji(), std::nullopt);
    }

    // The preview shows the whole card with or without "About me", and the pronouns right after the name.
    void previewShowsTheWholeCard_data() {
        // Rows vary the bio (none, short, long enough to wrap) and the window size, down to 640 by
        // 600.
        QTest::addColumn<QString>("bio");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        const QString twoLines = QStringLiteral("Climbs hills, writes software, keeps the base camp tidy.");
        QTest::newRow("with about me, wide") << "Hello there." << 1280 << 720;
        QTest::newRow("empty about me, wide") << "" << 1280 << 720;
        QTest::newRow("empty about me, narrow") << "" << 640 << 720;
        QTest::newRow("two lines of about me, smallest window") << twoLines << 640 << 600;
        QTest::newRow("two lines of about me, wide") << twoLines << 1280 << 600;
    }
    void previewShowsTheWholeCard() {
        QFETCH(QString, bio);
        QFETCH(int, width);
        QFETCH(int, height);
        // A name and pronouns are needed for the pronoun position check at the end.
        Scene s(userJson("u0", "me", {{"displayName", "Marta"}, {"pronouns", "she/her"}}));
        s.f.window.resize(width, height);
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        edit->bioField()->setPlainText(bio);
        QCoreApplication::processEvents();
        ProfileCard* card = edit->preview();
        QTRY_VERIFY(card->isVisible());
        auto* handle = card->findChild<QWidget*>(QStringLiteral("profileCardHandle"));
        QVERIFY(handle);
        // The card is laid out at its full height, at least down to the handle under the name row.
        QTRY_VERIFY2(card->height() > 200, qPrintable(QString::number(card->height())));
        // The handle's bottom edge lies inside the card's height.
        QVERIFY(card->height() >= handle->geometry().bottom());
        // Wrapped text gets its lines: the card is not squeezed below the height its width asks for.
        QTRY_VERIFY2(card->height() >= card->heightForWidth(card->width()),
                     qPrintable(QStringLiteral("%1 high, needs %2 at %3 wide")
                                    .arg(card->height())
                                    .arg(card->heightForWidth(card->width()))
                                    .arg(card->width())));
        auto* name = card->findChild<QWidget*>(QStringLiteral("profileCardName"));
        auto* pronouns = card->findChild<QWidget*>(QStringLiteral("profileCardPronouns"));
        QVERIFY(name && pronouns);
        // The name label's left edge plus the drawn width of "Marta"; the pronouns must start
        // within 16 pixels of it, so they sit right after the name rather than far to the right.
        const int nameEnd = name->x() + name->fontMetrics().horizontalAdvance(QStringLiteral("Marta"));
        QVERIFY2(pronouns->x() <= nameEnd + 16,
                 qPrintable(QStringLiteral("%1 after %2").arg(pronouns->x()).arg(nameEnd)));
    }

    // Preview above the form: the form follows the card, with no blank page between them.
    void narrowFormFollowsThePreview_data() {
        // All three widths are at or below 760, so the editor is stacked, as the QVERIFY below
        // confirms.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("640x600") << 640 << 600;
        QTest::newRow("760x720") << 760 << 720;
        QTest::newRow("480x600") << 480 << 600;
    }
    void narrowFormFollowsThePreview() {
        QFETCH(int, width);
        QFETCH(int, height);
        Scene s(userJson("u0", "me",
                         {{"displayName", "Marta"},
                          {"pronouns", "she/her"},
                          {"bio", "Climbs hills, writes software, keeps the base camp tidy."},
                          {"customStatus", "Packing for the summit"}}));
        s.f.window.resize(width, height);
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        QVERIFY(!edit->sideBySide());
        ProfileCard* card = edit->preview();
        QTRY_VERIFY(card->isVisible());
        QWidget* form = edit->findChild<QWidget*>(QStringLiteral("profileEditForm"));
        QVERIFY(form);
        // Top of the form minus bottom of the card, both mapped into the editor's coordinates;
        // negative means overlap, large means a blank gap.
        const auto gap = [&] {
            return form->mapTo(edit, QPoint()).y() - card->mapTo(edit, QPoint(0, card->height())).y();
        };
        // The window system places the page in more than one step: the layout is looked at once they are done.
        QTest::qWait(100);
        // Between 0 and 48 pixels counts as the form directly following the card.
        QVERIFY2(gap() >= 0 && gap() <= 48, qPrintable(QStringLiteral("%1 pixels between card and form").arg(gap())));
        // A picture of the stacked layout for inspection.
        s.f.grab(edit, QStringLiteral("profile-edit-narrow.png"));
        // The card itself has the height its wrapped text needs.
        QVERIFY(card->height() >= card->heightForWidth(card->width()));
    }

    // The two rows around the boundary show 761 is side by side and 760 is not.
    void widthChoosesTheArrangement_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("761") << 761 << true;
        QTest::newRow("760") << 760 << false;
        QTest::newRow("1280") << 1280 << true;
    }
    void widthChoosesTheArrangement() {
        QFETCH(int, width);
        QFETCH(bool, sideBySide);
        Scene s;
        s.f.window.resize(width, 720);
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        QCoreApplication::processEvents();
        // The editor fills the window's width, so the window size decides the arrangement.
        QCOMPARE(edit->width(), width);
        QCOMPARE(edit->sideBySide(), sideBySide);
        // The form keeps what was typed across a change of arrangement.
        edit->displayNameField()->setText(QStringLiteral("Kept"));
        // The resize crosses the boundary the other way: 700 if it was side by side, 900 if it was
        // stacked.
        s.f.window.resize(sideBySide ? 700 : 900, 720);
        QTRY_COMPARE(edit->sideBySide(), !sideBySide);
        QCOMPARE(edit->displayNameField()->text(), QStringLiteral("Kept"));
        // After the switch the field and the preview are both still shown.
        QVERIFY(edit->displayNameField()->isVisible());
        QVERIFY(edit->preview()->isVisible());
    }

    // Limits count what the user sees and bound only what is typed or pasted; a stored value is kept whole.
    void fieldLimits_data() {
        // The four limited fields, named by the objectName the editor gives each.
        QTest::addColumn<QString>("field");  // displayName, pronouns, customStatus, bio
        QTest::addColumn<QString>("held");   // "|" marks the cursor, else it is at the end
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        // Limits count graphemes: 33 hearts keep 32, 40 flags keep 32, a joined family counts
        // once, and e plus a combining acute counts as one letter.
        const QString heart = QStringLiteral("❤️"), flag = QStringLiteral("🇵🇱");
        const QString family = QStringLiteral("👨‍👩‍👧");
        QTest::newRow("name of 32 emoji") << "displayName"
                                          << "" << heart.repeated(33) << heart.repeated(32);
        // 31 letters leave room for one grapheme, so only the first thumbs-up of the pair fits and
        // no pair is cut in half.
        QTest::newRow("name: a pair is not split at the limit")
            << "displayName" << QString(31, u'a') << "👍👍" << QString(31, u'a') + "👍";
        QTest::newRow("name: flags count once") << "displayName"
                                                << "" << flag.repeated(40) << flag.repeated(32);
        QTest::newRow("name: a joined family counts once")
            << "displayName" << QString(30, u'a') << family.repeated(3) << QString(30, u'a') + family.repeated(2);
        // 31 b with the cursor after the fifth: one emoji fits and is inserted at the cursor, not
        // at the end.
        QTest::newRow("name: pasted in the middle") << "displayName"
                                                    << "bbbbb|" + QString(26, u'b') << "😀😀"
                                                    << "bbbbb😀" + QString(26, u'b');
        QTest::newRow("pronouns: 40 letters with marks")
            << "pronouns"
            << "" << QStringLiteral("e\u0301").repeated(41) << QStringLiteral("e\u0301").repeated(40);
        QTest::newRow("status of 128 emoji")
            << "customStatus"
            << "" << QStringLiteral("🔥").repeated(130) << QStringLiteral("🔥").repeated(128);
        QTest::newRow("bio of 190 emoji") << "bio"
                                          << "" << heart.repeated(191) << heart.repeated(190);
        QTest::newRow("bio: a pair is not split at the limit")
            << "bio" << QString(189, u'a') << "😀😀" << QString(189, u'a') + "😀";
    }
    // The bio is a plain-text edit with its own counter; the other fields are line edits found by
    // objectName.
    void fieldLimits() {
        QFETCH(QString, field);
        QFETCH(QString, held);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        Scene s;
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        // Expected grapheme limits per field, compared with what TypedLimit reports for each
        // widget.
        const std::map<QString, int> limits{{"displayName", 32}, {"pronouns", 40}, {"customStatus", 128}, {"bio", 190}};
        if (field == u"bio") {
            QPlainTextEdit* bio = edit->bioField();
            QCOMPARE(TypedLimit::of(bio), limits.at(field));
            // Bio rows carry no cursor marker, so the cursor is simply moved to the end.
            bio->setPlainText(held);
            bio->moveCursor(QTextCursor::End);
            bio->insertPlainText(typed);  // as a paste does
            QCOMPARE(bio->toPlainText(), result);
            // The counter shows the kept graphemes over 190, e.g. "190/190" for the bio of 191
            // hearts.
            QCOMPARE(edit->bioCounter()->text(), QStringLiteral("%1/190").arg(typed_limit::graphemes(result)));
            return;
        }
        auto* line = edit->findChild<QLineEdit*>(field);
        QVERIFY(line);
        QCOMPARE(TypedLimit::of(line), limits.at(field));
        // The marker is removed from the held text and its position becomes the cursor; without
        // one the cursor goes to the end.
        line->setText(QString(held).remove(u'|'));
        line->setCursorPosition(held.contains(u'|') ? int(held.indexOf(u'|')) : int(line->text().size()));
        line->insert(typed);  // as a paste does
        QCOMPARE(line->text(), result);
    }

    // A stored value over a limit is shown and saved whole; the user may shorten it but not lengthen it.
    void storedValuesOverTheLimitsAreKept() {
        // The name is longer than the 32-grapheme name limit.
        const QString name = QStringLiteral("Alexandra Konstantynopolitańczykiewicz");  // 38
        const QString pronouns = QString(45, u'p');
        // 200 emoji plus "end" is 203 graphemes, which is why the counter reads "203/190".
        const QString bio = QStringLiteral("🙂").repeated(200) + QStringLiteral("end");
        const QString status = QString(130, u's');
        Scene s(userJson("u0", "me",
                         {{"displayName", name.toStdString()},
                          {"pronouns", pronouns.toStdString()},
                          {"bio", bio.toStdString()},
                          {"customStatus", status.toStdString()}}));
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        QCOMPARE(edit->displayNameField()->text(), name);
        QCOMPARE(edit->pronounsField()->text(), pronouns);
        QCOMPARE(edit->bioField()->toPlainText(), bio);
        QCOMPARE(edit->customStatusField()->text(), status);
        QCOMPARE(edit->bioCounter()->text(), QStringLiteral("203/190"));
        // Typing more is refused; taking a character away is not.
        edit->pronounsField()->end(false);
        // With the field already over its limit, typing at the end is refused.
        QTest::keyClick(edit->pronounsField(), Qt::Key_X);
        QCOMPARE(edit->pronounsField()->text(), pronouns);
        // Deleting is allowed, leaving 44 characters, still over the 40-grapheme pronoun limit.
        QTest::keyClick(edit->pronounsField(), Qt::Key_Backspace);
        QCOMPARE(edit->pronounsField()->text(), pronouns.left(44));
        edit->bioField()->moveCursor(QTextCursor::End);
        // Adding to an over-limit bio is refused as well.
        edit->bioField()->insertPlainText(QStringLiteral("!"));
        QCOMPARE(edit->bioField()->toPlainText(), bio);
        // Changing only the status leaves the rest as it was stored.
        edit->customStatusField()->setText(QStringLiteral("away"));
        s.f.service.reply("PATCH", "/users/me", Reply::json(200));
        edit->saveButton()->click();
        QTRY_COMPARE(s.sent("PATCH", "/users/me").size(), std::size_t(1));
        const Json body = s.sent("PATCH", "/users/me")[0].json();
        // The save sends the stored name and bio whole, the pronouns as the user shortened them,
        // and the new status.
        QCOMPARE(body["displayName"], json::str(name));
        QCOMPARE(body["pronouns"], json::str(pronouns.left(44)));
        QCOMPARE(body["bio"], json::str(bio));
        QCOMPARE(body["customStatus"], Json("away"));
    }

    // Every colour panel starts from the stored colour, so nudging a slider changes that colour only a little.
    void colourPanelsStartFromTheStoredColour_data() {
        QTest::addColumn<QString>("picker");
        QTest::newRow("avatar") << "avatarColor";
        QTest::newRow("banner") << "bannerColor";
        QTest::newRow("gradient end") << "gradientEnd";
        QTest::newRow("name") << "nameColor";
    }
    void colourPanelsStartFromTheStoredColour() {
        QFETCH(QString, picker);
        const QColor stored = QColor::fromRgba(0xFF2ECC71u);  // a green, far from the default blue
        // The stored colour in the wire form the record uses, put in all four colour fields; the
        // premium flag makes the name colour picker available.
        const std::int64_t wire = colorToDbInt(stored);
        Scene s(userJson("u0", "me",
                         {{"isPremium", true},
                          {"avatarColor", wire},
                          {"bannerColor", wire},
                          {"bannerGradientEnd", wire},
                          {"nameColor", wire}}));
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        const std::map<QString, ColorPickerField*> pickers{{"avatarColor", edit->avatarColorPicker()},
                                                           {"bannerColor", edit->bannerColorPicker()},
                                                           {"gradientEnd", edit->gradientEndPicker()},
                                                           {"nameColor", edit->nameColorPicker()}};
        ColorPickerField* field = pickers.at(picker);
        // Opening the custom panel must load the stored colour into its HSV state exactly.
        field->setCustomOpen(true);
        QCOMPARE(field->hsv().toColor().rgba(), stored.rgba());
        // The slider at index 2 is lowered by 10 steps.
        QSlider* value = field->slider(2);
        value->setValue(value->value() - 10);
        // Reads each picker's current colour from the editor; the gradient end is optional, and an
        // invalid QColor stands for none.
        const std::map<QString, QColor> now{{"avatarColor", edit->avatarColor()},
                                            {"bannerColor", edit->bannerColor()},
                                            {"gradientEnd", edit->bannerGradientEnd().value_or(QColor())},
                                            {"nameColor", edit->nameColor()}};
        const QColor nudged = now.at(picker);
        // Hue stays within 1 and green within 8 of the stored colour, showing the nudge started
        // from it and not from the default.
        QVERIFY2(std::abs(nudged.hsvHue() - stored.hsvHue()) <= 1, qPrintable(nudged.name()));
        QVERIFY(std::abs(nudged.green() - stored.green()) < 8);
    }

    // The avatar and the preview fetch the picture address once the typing rests on a complete address.
    void pictureAddressIsShownOnceItSettles_data() {
        // Only the complete address is shown once settled; a bare scheme and an address without a
        // scheme are never fetched.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("complete") << "http://127.0.0.1:9/a.png"
                                  << "http://127.0.0.1:9/a.png";
        QTest::newRow("scheme only") << "https://"
                                     << "";
        QTest::newRow("no scheme") << "img.example/a.png"
                                   << "";
    }
    void pictureAddressIsShownOnceItSettles() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // An empty shown column means the avatar must end with no address.
        const std::optional<QString> expected = shown.isEmpty() ? std::nullopt : std::optional<QString>(shown);
        Scene s;
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        // Typed one key at a time, as a user would, so each prefix passes through the field.
        QTest::keyClicks(edit->avatarUrlField(), typed);
        QCOMPARE(edit->avatarUrlField()->text(), typed);
        // While typing, no prefix ("http://1", "http://12", ...) is asked for.
        QCOMPARE(edit->avatar()->fields().avatarUrl, std::nullopt);
        QCOMPARE(edit->preview()->user().avatarUrl, std::nullopt);
        // Half the settle time passes, then a space and a backspace count as more typing and
        // restart the wait, so another half later nothing is shown yet.
        s.f.clock.advance(ProfileEditScreen::kAddressSettle / 2);
        QTest::keyClick(edit->avatarUrlField(), Qt::Key_Space);
        QTest::keyClick(edit->avatarUrlField(), Qt::Key_Backspace);
        s.f.clock.advance(ProfileEditScreen::kAddressSettle / 2);
        QCOMPARE(edit->avatar()->fields().avatarUrl, std::nullopt);
        // A full settle period with no typing makes the address, if complete, reach both the
        // avatar and the preview.
        s.f.clock.advance(ProfileEditScreen::kAddressSettle);
        QCOMPARE(edit->avatar()->fields().avatarUrl, expected);
        QCOMPARE(edit->preview()->user().avatarUrl, expected);
        for (int end = 8; end < typed.size(); ++end) {
            const QString prefix = typed.left(end);
            QVERIFY2(!NetworkImageCache::shared().isLoading(prefix) && !NetworkImageCache::shared().hasFailed(prefix),
                     qPrintable(prefix));
        }
    }

    // A save answered after the editor was popped must neither pop again nor show the saved
    // message.
    void closedEditorChangesNothingWhenAnswersArrive() {
        Scene s;
        ProfileEditScreen* edit = s.editor();
        QVERIFY(edit);
        s.f.service.reply("PATCH", "/users/me", Reply::json(200).heldBack());
        edit->saveButton()->click();
        s.f.navigator->pop();
        QTRY_COMPARE(s.f.service.heldReplies(), 1);
        s.f.service.releaseHeld();
        QVERIFY(settleRequests(s.f.state.api));
        // Depth stays 1: the late success does not pop the root widget.
        QCOMPARE(s.f.navigator->depth(), 1);
        QVERIFY(!BottomMessage::current(s.root));
    }
};

// Runs every private slot of the class as a test; the moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(TestProfileScreens)
#include "test_profile_screens.moc"
