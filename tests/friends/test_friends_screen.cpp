// The friends screen on the state and the scripted service: its sections, sending a request, the row controls.

#include "sidebars/people_scene.h"

#include "screens/friends/friends_screen.h"
#include "support/field_caption_of.h"
#include "support/glyph_match.h"
#include "support/screen_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include "support/qt_test.h"

namespace {

// Section headings and row titles, top to bottom.
QStringList shown(FriendsScreen* screen) {
    // The row list is read from the widget that holds the "friendsHeading" label. Widgets whose
    // "role" property is "heading" count as headings; every other widget must have a "rowTitle"
    // label or the lookup dereferences null. Row titles get two leading spaces so the list reads
    // as an outline.
    QStringList out;
    QWidget* sections = screen->findChild<QWidget*>("friendsHeading")->parentWidget();
    auto* layout = sections->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        // Layout items without a widget, such as spacers, are skipped.
        if (!w) continue;
        if (w->property("role") == "heading")
            out << static_cast<QLabel*>(w)->text();
        else
            out << "  " + w->findChild<QLabel*>("rowTitle")->text();
    }
    return out;
}

// Only visible rows match, so a row left hidden after a rebuild is not found. Null means no
// visible row has that user, and the tests use that to mean the row is gone.
QWidget* rowOf(FriendsScreen* screen, const QString& userId) {
    for (auto* w : screen->findChildren<QWidget*>("friendRow")) {
        if (w->isVisible() && w->property("userId") == userId) return w;
    }
    return nullptr;
}

// Covers each section: f1 is a pending incoming request, f3 a pending outgoing one, and f2 and f4
// are accepted. f5 (blocked) and f6 (direction "sideways") must not show in any section, as the
// expected list in sectionsFromFriendsList proves. f2's empty displayName makes its title fall
// back to the username, and f4 has an empty customStatus.
Json friendsList() {
    return Json::array({
        scene::friendship("f1", "pending", "incoming", scene::user("u1", "ann", {{"displayName", "Ann"}})),
        scene::friendship("f2", "accepted", "incoming", scene::user("u2", "bo", {{"displayName", ""}})),
        scene::friendship("f3", "pending", "outgoing", scene::user("u3", "cy")),
        scene::friendship("f4", "accepted", "outgoing",
                          scene::user("u4", "dee", {{"customStatus", ""}, {"status", "offline"}})),
        scene::friendship("f5", "blocked", "incoming", scene::user("u5", "eve")),
        scene::friendship("f6", "pending", "sideways", scene::user("u6", "fay")),
    });
}

struct FriendsScene {
    scene::OpenedTargets targets;
    ScreenFixture f;
    FriendsScreen* screen = nullptr;

    // The GET /friends reply is scripted before the screen is shown because the screen asks for
    // the list as it opens.
    explicit FriendsScene(Json list = friendsList(), const QString& language = "en") : f(language) {
        targets.recordOn(f.context);
        f.service.reply("GET", "/friends", scripted::Reply::json(200, list));
        screen = f.show(new FriendsScreen(f.context));
        // The screen reloads the list as it opens.
        QTRY_COMPARE(f.state.friends.size(), list.size());
        // Waits until the first entry's row exists, so every test starts with rows built. For an
        // empty list the `|| list.empty()` branch lets the wait pass at once.
        QTRY_VERIFY(rowOf(screen, list.empty() ? QString()
                                               : QString::fromStdString(list[0]["user"]["id"].get<std::string>())) ||
                    list.empty());
        // Drops the opening GET, so each test counts only the requests it causes.
        f.service.clearRequests();
    }
};

}  // namespace

class FriendsScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sectionsFromFriendsList();
    void emptyList();
    void sendRequest_data();
    void sendRequest();
    void sendingDisablesButtonAndClearsError();
    void enterSendsNothing();
    void fieldCaptionsStayWhileTyping_data();
    void fieldCaptionsStayWhileTyping();
    void rowControls_data();
    void rowControls();
    void failedControlKeepsList();
    void messageFriend();
    void rowTaps();
    void pressSurvivesTraffic_data();
    void pressSurvivesTraffic();
};

// "ALL FRIENDS — 2" counts the two accepted entries, u2 and u4. Ann's title uses her display name,
// while bo, with an empty one, shows his username.
void FriendsScreenTest::sectionsFromFriendsList() {
    FriendsScene s;
    QCOMPARE(shown(s.screen), (QStringList{"PENDING REQUESTS", "  Ann  ·  ann#0001", "SENT", "  cy  ·  cy#0001",
                                           "ALL FRIENDS — 2", "  bo  ·  bo#0001", "  dee  ·  dee#0001"}));
    // Subtitles: fixed texts for requests; the status line for friends, empty for a set but empty status, none
    // without one.
    QCOMPARE(rowOf(s.screen, "u1")->findChild<QLabel*>("rowSubtitle")->text(),
             QStringLiteral("Wants to add you as a friend"));
    QCOMPARE(rowOf(s.screen, "u3")->findChild<QLabel*>("rowSubtitle")->text(), QStringLiteral("Awaiting response"));
    // u2's user has no customStatus key, so its row has no subtitle label at all. u4's empty
    // customStatus still gives a label, with empty text.
    QVERIFY(!rowOf(s.screen, "u2")->findChild<QLabel*>("rowSubtitle"));
    QCOMPARE(rowOf(s.screen, "u4")->findChild<QLabel*>("rowSubtitle")->text(), QString());
    // Controls by section; only the friends' ones carry tooltips.
    QVERIFY(rowOf(s.screen, "u1")->findChild<QToolButton*>("acceptButton")->toolTip().isEmpty());
    QVERIFY(rowOf(s.screen, "u3")->findChild<QToolButton*>("withdrawButton"));
    QCOMPARE(rowOf(s.screen, "u2")->findChild<QToolButton*>("messageButton")->toolTip(),
             QStringLiteral("Send message"));
    QCOMPARE(rowOf(s.screen, "u2")->findChild<QToolButton*>("removeButton")->toolTip(),
             QStringLiteral("Remove friend"));
    // "Remove friend" draws the icon font's remove-person glyph ("person_remove"), not the plain person outline
    // ("person_outline") that reads as the profile.
    QVERIFY(glyph_match::inFont(0xef66));
    const QIcon remove = rowOf(s.screen, "u2")->findChild<QToolButton*>("removeButton")->icon();
    // At 22 pixels the icon must be within 0.1 of the remove glyph; on failure the measured
    // difference is printed.
    QVERIFY2(glyph_match::difference(remove, 0xef66, 22) < 0.1,
             qPrintable(QString::number(glyph_match::difference(remove, 0xef66, 22))));
    QVERIFY(glyph_match::difference(remove, 0xe7ff, 22) > 0.3);
    // Saves a screenshot of the screen for inspection.
    s.f.grab(nullptr, "friends.png");

    // A gateway-driven reload updates the sections at once.
    s.f.state.friends.erase(s.f.state.friends.begin());
    s.f.state.notifyListeners();
    QCOMPARE(shown(s.screen).first(), QStringLiteral("SENT"));
}

void FriendsScreenTest::emptyList() {
    // An empty list in German: only the friends heading with count 0. The pending and sent
    // headings may be either never created or hidden.
    FriendsScene s(Json::array(), "de");
    QCOMPARE(shown(s.screen), QStringList{"ALLE FREUNDE — 0"});
    for (const char* name : {"pendingHeading", "sentHeading"}) {
        auto* heading = s.screen->findChild<QWidget*>(name);
        QVERIFY(!heading || heading->isHidden());
    }
    QCOMPARE(s.screen->sendButton()->text(), QStringLiteral("Anfrage senden"));
    s.f.grab(nullptr, "friends-empty-de.png");
}

void FriendsScreenTest::sendRequest_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("sendStatus");
    QTest::addColumn<int>("reloadStatus");
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<bool>("failed");

    // Padded input such as "  ann " must be posted trimmed to "ann". An empty username and a blank
    // tag are still posted, as empty strings, and the 404 shows the error. In the third row a
    // failed reload after a good send still clears the field and shows no error.
    QTest::newRow("sent and reloaded") << "  ann "
                                       << " 0001 " << 201 << 200 << true << false;
    QTest::newRow("empty fields sent as they are, refused") << ""
                                                            << "   " << 404 << 200 << false << true;
    // The request itself went through: nothing to report.
    QTest::newRow("reload fails after the request") << "ann"
                                                    << "0001" << 201 << 500 << true << false;
}

void FriendsScreenTest::sendRequest() {
    QFETCH(QString, username);
    QFETCH(QString, tag);
    QFETCH(int, sendStatus);
    QFETCH(int, reloadStatus);
    QFETCH(bool, cleared);
    QFETCH(bool, failed);

    FriendsScene s;
    // Statuses below 300 get a JSON body and the rest an error reply. For example, 404 becomes an
    // error with "user_not_found".
    s.f.service.reply("POST", "/friends/requests",
                      sendStatus < 300 ? scripted::Reply::json(sendStatus, Json::object())
                                       : scripted::Reply::error(sendStatus, "user_not_found"));
    s.f.service.reply(
        "GET", "/friends",
        reloadStatus < 300 ? scripted::Reply::json(200, friendsList()) : scripted::Reply::error(reloadStatus, "boom"));
    s.screen->usernameField()->setText(username);
    s.screen->tagField()->setText(tag);
    QTest::mouseClick(s.screen->sendButton(), Qt::LeftButton);
    // Waits for the send, and any reload it starts, to finish before checking.
    QTRY_VERIFY(!s.screen->isSending());

    const auto sent = s.f.service.requestsTo("POST", "/friends/requests");
    QCOMPARE(sent.size(), std::size_t(1));
    QCOMPARE(sent[0].json(),
             Json({{"username", username.trimmed().toStdString()}, {"tag", tag.trimmed().toStdString()}}));
    // A reload follows only a successful send. With 201 there is one GET; with 404 there is none.
    QCOMPARE(s.f.service.requestsTo("GET", "/friends").size(), sendStatus < 300 ? std::size_t(1) : std::size_t(0));
    // The field is emptied on success. In the row with an empty username it is empty anyway, hence
    // the `||`.
    QCOMPARE(s.screen->usernameField()->text().isEmpty(), cleared || username.isEmpty());
    QCOMPARE(s.screen->errorLine()->isVisible(), failed);
    if (failed) {
        // The fixed text, never the service's own words.
        QCOMPARE(s.screen->errorLine()->text(), QStringLiteral("Couldn't send request: check the username#tag"));
        s.f.grab(nullptr, "friends-error.png");
    }
    // Whatever the outcome, the button ends up enabled again.
    QVERIFY(s.screen->sendButton()->isEnabled());
}

// The first send fails, so the error line is up before the second send.
void FriendsScreenTest::sendingDisablesButtonAndClearsError() {
    FriendsScene s;
    s.f.service.reply("POST", "/friends/requests", scripted::Reply::error(404, "user_not_found"));
    QTest::mouseClick(s.screen->sendButton(), Qt::LeftButton);
    QTRY_VERIFY(s.screen->errorLine()->isVisible());

    // The delayed reply keeps the second request running, so the in-flight state can be checked
    // right after the click.
    s.f.service.reply("POST", "/friends/requests", scripted::Reply::json(201, Json::object()).after(300));
    QTest::mouseClick(s.screen->sendButton(), Qt::LeftButton);
    // While the request runs: button disabled, the earlier error gone.
    QVERIFY(!s.screen->sendButton()->isEnabled());
    QVERIFY(!s.screen->errorLine()->isVisible());
    // After success the error stays hidden; it does not come back from the earlier failure.
    QTRY_VERIFY(s.screen->sendButton()->isEnabled());
    QVERIFY(!s.screen->errorLine()->isVisible());
}

// The username and tag fields keep their captions while they hold text.
void FriendsScreenTest::fieldCaptionsStayWhileTyping_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("caption");
    QTest::newRow("username") << "usernameField"
                              << "Username";
    QTest::newRow("tag") << "tagField"
                         << "Tag";
}

void FriendsScreenTest::fieldCaptionsStayWhileTyping() {
    QFETCH(QString, field);
    QFETCH(QString, caption);
    FriendsScene s;
    auto* edit = s.screen->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    edit->setFocus();
    // Typing with key clicks rather than setText runs the same editing path a user would.
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QCOMPARE(edit->text(), QStringLiteral("ab"));
    QLabel* label = captionOf(edit, s.screen);
    QVERIFY(label);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), caption);
}

// With a username filled in, Return and Enter in either field must start no request at all; the 50
// wait gives a stray send time to show.
void FriendsScreenTest::enterSendsNothing() {
    FriendsScene s;
    s.screen->usernameField()->setText("ann");
    for (QLineEdit* field : {s.screen->usernameField(), s.screen->tagField()}) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter);
    }
    QTest::qWait(50);
    QVERIFY(s.f.service.requests().empty());
}

void FriendsScreenTest::rowControls_data() {
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");

    // Row actions address the friendship id, not the user id. Removing friend u4 uses DELETE on
    // f4, the same path shape as declining or withdrawing a request.
    QTest::newRow("accept") << "u1"
                            << "acceptButton" << QByteArray("POST") << QByteArray("/friends/requests/f1/accept");
    QTest::newRow("decline") << "u1"
                             << "declineButton" << QByteArray("DELETE") << QByteArray("/friends/requests/f1");
    QTest::newRow("withdraw") << "u3"
                              << "withdrawButton" << QByteArray("DELETE") << QByteArray("/friends/requests/f3");
    QTest::newRow("remove") << "u4"
                            << "removeButton" << QByteArray("DELETE") << QByteArray("/friends/requests/f4");
}

void FriendsScreenTest::rowControls() {
    QFETCH(QString, userId);
    QFETCH(QString, button);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);

    FriendsScene s;
    s.f.service.reply(method, path, scripted::Reply::json(200, Json::object()));
    // The reload leaves out the acted-on entry, so the row vanishing proves the list was fetched
    // again after the call.
    Json after = friendsList();
    after.erase(std::find_if(after.begin(), after.end(),
                             [&](const Json& e) { return e["user"]["id"] == userId.toStdString(); }));
    s.f.service.reply("GET", "/friends", scripted::Reply::json(200, after));
    QTest::mouseClick(rowOf(s.screen, userId)->findChild<QToolButton*>(button), Qt::LeftButton);
    QTRY_VERIFY(!rowOf(s.screen, userId));
    // Exactly two requests: the action, then the reload.
    QCOMPARE(s.f.service.requests().size(), std::size_t(2));
    QCOMPARE(s.f.service.requests().at(0).method, method);
    QCOMPARE(s.f.service.requests().at(0).path, path);
    QCOMPARE(s.f.service.requests().at(1).path, QByteArray("/friends"));
}

// A failed remove makes no reload and keeps the row. The send form's error line stays hidden,
// since row failures do not use it.
void FriendsScreenTest::failedControlKeepsList() {
    FriendsScene s;
    s.f.service.reply("DELETE", "/friends/requests/f4", scripted::Reply::error(500, "boom"));
    QTest::mouseClick(rowOf(s.screen, "u4")->findChild<QToolButton*>("removeButton"), Qt::LeftButton);
    QTRY_COMPARE(s.f.service.requests().size(), std::size_t(1));
    QTest::qWait(50);
    QCOMPARE(s.f.service.requests().size(), std::size_t(1));  // no reload after a failed call
    QVERIFY(rowOf(s.screen, "u4"));
    QVERIFY(!s.screen->errorLine()->isVisible());
}

void FriendsScreenTest::messageFriend() {
    FriendsScene s;
    // The first POST /dms gets the one-off 500 and the second gets the standing reply with channel
    // d2.
    s.f.service.replyOnce("POST", "/dms", scripted::Reply::error(500, "boom"));
    s.f.service.reply("POST", "/dms", scripted::Reply::json(200, {{"id", "d2"}, {"type", "DM"}, {"name", "bo"}}));
    QToolButton* message = rowOf(s.screen, "u2")->findChild<QToolButton*>("messageButton");
    QTest::mouseClick(message, Qt::LeftButton);
    QTRY_COMPARE(s.f.service.requestsTo("POST", "/dms").size(), std::size_t(1));
    QTest::qWait(50);
    QVERIFY(s.targets.opened.isEmpty());  // no page after a failed open

    QTest::mouseClick(message, Qt::LeftButton);
    // A successful open goes to the chat "d2" and records u2 as that channel's peer in the state.
    QTRY_COMPARE(s.targets.opened, QStringList{"chat:d2"});
    QCOMPARE(s.f.service.requestsTo("POST", "/dms").at(1).json(), Json({{"userId", "u2"}}));
    QCOMPARE(s.f.state.dmPeerByChannel["d2"], QStringLiteral("u2"));
}

void FriendsScreenTest::rowTaps() {
    FriendsScene s;
    // (60, 10) lands inside the row, away from its buttons. A request row opens nothing, and a
    // friend row opens that friend's profile without any service request.
    QTest::mouseClick(rowOf(s.screen, "u1"), Qt::LeftButton, {}, QPoint(60, 10));  // a request: nothing
    QTest::mouseClick(rowOf(s.screen, "u4"), Qt::LeftButton, {}, QPoint(60, 10));
    QCOMPARE(s.targets.opened, QStringList{"profile:u4"});
    QVERIFY(s.f.service.requests().empty());
}

void FriendsScreenTest::pressSurvivesTraffic_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("pressOn");  // "row" or a button's name
    QTest::newRow("presence, row") << "presence"
                                   << "row";
    QTest::newRow("presence, message button") << "presence"
                                              << "messageButton";
    QTest::newRow("friend's new status, row") << "status"
                                              << "row";
    QTest::newRow("another friendship goes, row") << "removed"
                                                  << "row";
}

// A press is made, then the state changes while the button is held, then the release follows. The
// row must be the same widget throughout, or the press would be lost with the old row.
void FriendsScreenTest::pressSurvivesTraffic() {
    QFETCH(QString, event);
    QFETCH(QString, pressOn);
    FriendsScene s;
    s.f.service.reply("POST", "/dms", scripted::Reply::json(201, Json({{"id", "d2"}, {"type", "DM"}})));
    QWidget* row = rowOf(s.screen, "u4");
    QWidget* target = pressOn == "row" ? row : row->findChild<QToolButton*>(pressOn);
    QVERIFY(target);
    const QPoint at = pressOn == "row" ? QPoint(60, 10) : target->rect().center();
    QTest::mousePress(target, Qt::LeftButton, {}, at);
    if (event == "presence") {
        s.f.state._onPresenceUpdate(Json({{"userId", "u4"}, {"status", "online"}}));
    } else if (event == "status") {
        // Index 3 is f4, whose user is u4, the pressed row, because the list keeps friendsList
        // order.
        s.f.state.friends[3].user.customStatus = QStringLiteral("away");
        s.f.state.notifyListeners();
    } else {
        // Removing f1 changes a different friendship while u4's row is being pressed.
        s.f.state.friends.erase(s.f.state.friends.begin());
        s.f.state.notifyListeners();
    }
    QCoreApplication::processEvents();
    // Same pointer: the row was updated in place, not rebuilt.
    QCOMPARE(rowOf(s.screen, "u4"), row);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at);
    if (pressOn == "row")
        QCOMPARE(s.targets.opened, QStringList{"profile:u4"});
    else
        QTRY_COMPARE(s.f.service.requestsTo("POST", "/dms").size(), std::size_t(1));
    // The new status reaches the held row's subtitle in place.
    if (event == "status") QCOMPARE(row->findChild<QLabel*>("rowSubtitle")->text(), QStringLiteral("away"));
}

// Creates the application object and runs every test slot.
QTEST_MAIN(FriendsScreenTest)
#include "test_friends_screen.moc"
