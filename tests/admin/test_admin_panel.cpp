/*
 * Drives the admin badge panel against a scripted service and checks what it sends and what it
 * shows. AdminBackend answers each request from in-memory accounts and a catalogue, and changes
 * them the way the service would. Scene connects that backend to a ScreenFixture, opens the panel
 * and waits for the first search and catalogue load before each test starts. Tests act through
 * named widgets, through dialogs on the overlay host or through the panel's own task methods. They
 * then check the requests the fixture recorded and the labels, tiles and grid the panel shows.
 * Several tests wrap the Scene's responder to add delays, holds or failures on one route and pass
 * every other request through unchanged.
 */
#include "core/async.h"
#include "screens/admin/admin_badge_panel.h"
#include "screens/admin/admin_dialogs.h"
#include "screens/admin/badge_grid.h"
#include "support/await_task.h"
#include "support/screen_fixture.h"
#include "widgets/bottom_message.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include "support/qt_test.h"

using scripted::Reply;

namespace {

// The service's side of the administration routes: accounts, their details and the catalogue, changed by the
// panel's requests the way the service changes them.
struct AdminBackend {
    // Stored accounts, each built with id, username, tag, role, badges and banned; tests add
    // detail-only keys such as devices or bannedReason straight onto these objects.
    Json users = Json::array();
    // Badges the /badges route returns and that a grant copies from, matched by id.
    Json catalog = Json::array();
    // Per user id: milliseconds before the detail is answered.
    QMap<QString, int> detailDelay;
    // User ids whose detail is kept back until the test releases it.
    QSet<QString> detailHeld;
    // Per user id: replies given instead of the detail, one per request, before it is answered again.
    QMap<QString, QList<Reply>> detailFailures;

    // Linear search by id that returns a pointer into `users`, so it stays valid only while that
    // array is not reassigned or resized; answer never does either while it holds one.
    Json* user(const QString& id) {
        for (Json& u : users)
            if (json::toQString(u["id"].get<std::string>()) == id) return &u;
        // An unknown id gives null, which answer turns into a 404 not_found.
        return nullptr;
    }
    // Builds the detail reply from whatever the stored account holds, with false, null or an empty
    // array for keys never set, so a test sets only the keys it checks.
    Json detailOf(const Json& u) const {
        return Json{{"banned", u.value("banned", false)},
                    {"bannedReason", u.value("bannedReason", Json(nullptr))},
                    {"isPremium", u.value("isPremium", false)},
                    {"devices", u.value("devices", Json::array())},
                    {"displayName", u.value("displayName", Json(nullptr))},
                    {"bio", u.value("bio", Json(nullptr))}};
    }
    // Takes its argument by value so the stored account keeps its detail-only keys; search results
    // carry neither the ban reason nor the devices.
    static Json publicUser(Json u) {
        for (const char* key : {"bannedReason", "devices"}) u.erase(key);
        return u;
    }

    // Returns a reply for each route it knows and nullopt for anything else. Mutating routes are
    // matched by the fourth path segment whatever the method, except badges, where POST grants and
    // DELETE revokes. Every change that does not fail answers 200 with an empty object, and so do
    // actions it does not model, such as profile or force-logout.
    std::optional<Reply> answer(const scripted::Request& r) {
        const QString path = QString::fromUtf8(r.path);
        // For /admin/users/u1/badges/b3 this gives admin, users, u1, badges and b3.
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
        if (r.method == "GET" && path == u"/badges") return Reply::json(200, catalog);
        if (r.method == "GET" && path == u"/admin/users") {
            // Drops the first two characters of the query, taken to be `q=`. For q=bo this leaves
            // bo, and an empty q matches every account because every username contains the empty
            // string.
            const QString q = QUrl::fromPercentEncoding(r.query.mid(2));
            Json found = Json::array();
            for (const Json& u : users)
                if (json::toQString(u["username"].get<std::string>()).contains(q)) found.push_back(publicUser(u));
            return Reply::json(200, found);
        }
        // Echoes the posted badge with 201 but does not add it to the catalogue; the panel's next
        // catalogue load still sees the old list.
        if (r.method == "POST" && path == u"/admin/badges") return Reply::json(201, r.json());
        // Anything outside /admin/users/<id> gets nullopt from this backend.
        if (parts.size() < 3 || parts[0] != u"admin" || parts[1] != u"users") return std::nullopt;
        Json* u = user(parts[2]);
        if (!u) return Reply::error(404, QStringLiteral("not_found"));
        const QString action = parts.value(3);
        // Queued failures are taken one per detail GET, in order. Once the list is empty the real
        // detail is served again, so with two failures queued the third request succeeds.
        if (r.method == "GET" && action.isEmpty() && !detailFailures.value(parts[2]).isEmpty())
            return detailFailures[parts[2]].takeFirst();
        if (r.method == "GET" && action.isEmpty()) {
            // Ids without an entry get a delay of zero, because QMap::value returns a default int
            // for them.
            const Reply detail = Reply::json(200, detailOf(*u)).after(detailDelay.value(parts[2]));
            // A held id's reply waits until the test calls releaseHeld on the fixture's service.
            return detailHeld.contains(parts[2]) ? detail.heldBack() : detail;
        }
        // Requests without a body, such as unban or a DELETE, get an empty object, so the body
        // lookups below read from an object instead of parsing nothing.
        const Json body = r.body.isEmpty() ? Json::object() : r.json();
        if (action == u"role") (*u)["role"] = body["role"];
        if (action == u"premium") (*u)["isPremium"] = body["isPremium"];
        // Ban stores the reason exactly as sent, null included.
        if (action == u"ban") {
            (*u)["banned"] = true;
            (*u)["bannedReason"] = body["reason"];
        }
        // Unban changes only the flag.
        if (action == u"unban") (*u)["banned"] = false;
        // A tag clashes only with another account that has the same username; the address
        // comparison skips the account itself, so resending its own tag is not a clash.
        if (action == u"tag") {
            for (const Json& other : users)
                if (other["username"] == (*u)["username"] && other["tag"] == body["tag"] && &other != u)
                    return Reply::error(409, QStringLiteral("tag_taken"));
            (*u)["tag"] = body["tag"];
        }
        // A grant copies every catalogue badge with the requested id; an unknown id adds nothing
        // and still answers 200.
        if (action == u"badges" && r.method == "POST") {
            for (const Json& b : catalog)
                if (b["id"] == body["badgeId"]) (*u)["badges"].push_back(b);
        }
        // Revoking keeps each badge whose id differs from the fifth path segment, so /badges/b3
        // removes every copy of b3.
        if (action == u"badges" && r.method == "DELETE") {
            Json kept = Json::array();
            for (const Json& b : (*u)["badges"])
                if (json::toQString(b["id"].get<std::string>()) != parts.value(4)) kept.push_back(b);
            (*u)["badges"] = kept;
        }
        return Reply::json(200, Json::object());
    }
};

// A stored account with no badges that is not banned; the role defaults to USER.
Json userJson(const char* id, const char* name, const char* tag, const char* role = "USER") {
    return Json{{"id", id},     {"username", name},        {"tag", tag},
                {"role", role}, {"badges", Json::array()}, {"banned", false}};
}

// Each badge uses its id as its key; the default colour is the signed number the new-badge test
// expects on the wire.
Json badgeJson(const char* id, const char* name, std::int64_t color = -10983950) {
    return Json{{"id", id}, {"key", id}, {"name", name}, {"description", ""}, {"icon", "⭐"}, {"color", color}};
}

// The contrast of a rendering's text with its fill: the fill is the colour most of its pixels have, the text the
// pixel that stands out from it most.
double inkContrast(const QImage& image) {
    // Forces every pixel opaque before counting, so one colour drawn at different alpha levels
    // counts as one. Fill starts at 0, which no opaque pixel equals, so its count starts at zero
    // and the first colour counted replaces it.
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb fill = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > counts.value(fill)) fill = it.key();
    // Starts at 1, the ratio of a colour with itself, so a one-colour image yields 1; any single
    // pixel far from the fill raises the result.
    double best = 1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        best = std::max(best, ThemeProvider::contrastRatio(it.key(), fill));
    return best;
}

// One panel under test with its own fixture and backend. The responder set below captures `this`,
// so a Scene must stay where it was built.
struct Scene {
    ScreenFixture f;
    AdminBackend backend;
    AdminBadgePanel* panel = nullptr;

    // Two accounts, ann and the administrator bob, unless `users` names two others.
    explicit Scene(Json users = nullptr) {
        // The default accounts are set first and bob gets two badges. A non-null `users` replaces
        // the whole array, badges included. The waits below need exactly two accounts, so a
        // replacing array must hold two.
        backend.users = Json::array({userJson("u1", "ann", "0001"), userJson("u2", "bob", "0002", "ADMIN")});
        backend.users[1]["badges"] = Json::array({badgeJson("b1", "Helper"), badgeJson("b2", "Early")});
        if (!users.is_null()) backend.users = users;
        backend.catalog = Json::array({badgeJson("b1", "Helper"), badgeJson("b2", "Early"), badgeJson("b3", "Star")});
        f.service.responder = [this](const scripted::Request& r) { return backend.answer(r); };
        // The panel is shown before the waits, and its opening search and catalogue load are what
        // fill users() and catalog().
        panel = f.show(new AdminBadgePanel(f.context));
        QTRY_COMPARE(panel->users().size(), std::size_t(2));
        QTRY_COMPARE(panel->catalog().size(), std::size_t(3));
    }

    // Looks up a descendant by object name and defaults to a button, since most lookups are
    // buttons; it gives null when nothing matches, which tests use to check that a control is
    // absent.
    template <class W = QPushButton>
    W* find(const char* name) const {
        return panel->findChild<W*>(QString::fromLatin1(name));
    }
    // Gives empty text when the label is absent, so a comparison fails instead of dereferencing
    // null.
    QString text(const char* name) const {
        auto* l = find<QLabel>(name);
        return l ? l->text() : QString();
    }
    // QVERIFY2 returns only from this helper, so a missing button fails the test while the caller
    // goes on.
    void click(const char* name) {
        QPushButton* b = find(name);
        QVERIFY2(b, name);
        b->click();
    }
    // The accounts' tiles as the list shows them, top to bottom.
    std::vector<QWidget*> tiles() const {
        // Walks the scroll area's content layout in order and skips hidden widgets and items that
        // are not widgets, so indexes match what a user sees.
        std::vector<QWidget*> out;
        QLayout* list = find<QScrollArea>("adminUsers")->widget()->layout();
        for (int i = 0; i < list->count(); ++i) {
            QWidget* w = list->itemAt(i)->widget();
            if (w && !w->isHidden()) out.push_back(w);
        }
        return out;
    }
    // Clicks the tile's centre. With waitForDetail false it returns at once, so a test can look at
    // the pane before the detail arrives or select another tile first.
    void select(int row, bool waitForDetail = true) {
        QWidget* tile = tiles().at(std::size_t(row));
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
        if (waitForDetail) QTRY_VERIFY(panel->userDetail().has_value());
    }
    // The dialog on top of the panel's overlay host, or null when none is open.
    QWidget* dialog() const { return OverlayHost::of(panel)->topContent(); }
    // Every recorded request with that method and exact path; tests read the first, second and
    // last of them as the send order.
    std::vector<scripted::Request> sent(const QByteArray& method, const QByteArray& path) const {
        return f.service.requestsTo(method, path);
    }
    // Each visible tile's subtitle, such as "0 badges · USER", top to bottom.
    QStringList subtitles() const {
        QStringList out;
        for (QWidget* tile : tiles()) out << tile->findChild<QLabel*>(QStringLiteral("adminUserSubtitle"))->text();
        return out;
    }
};

}  // namespace

// Registers Reply as a metatype so a test data column can hold QList<Reply>.
Q_DECLARE_METATYPE(scripted::Reply)

class TestAdminPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensWithCatalogAndSearchTogether() {
        Scene s;
        // Opening sends exactly one catalogue load and one search, and the search has an empty q.
        QCOMPARE(s.sent("GET", "/badges").size(), std::size_t(1));
        const auto searches = s.sent("GET", "/admin/users");
        QCOMPARE(searches.size(), std::size_t(1));
        QCOMPARE(searches[0].query, QByteArray("q="));
        // The subtitle puts the badge count before the role: ann has none, and bob has the two the
        // Scene gave him.
        QCOMPARE(s.subtitles(), (QStringList{"0 badges · USER", "2 badges · ADMIN"}));
        QCOMPARE(s.text("adminSelectHint"), QStringLiteral("Select a user from the list"));
        // Every change of the text searches at once with the whole text.
        QTest::keyClicks(s.find<QLineEdit>("adminSearch"), "bo");
        // Two key presses make two more searches, q=b and then q=bo, on top of the opening one.
        QTRY_COMPARE(s.sent("GET", "/admin/users").size(), std::size_t(3));
        QCOMPARE(s.sent("GET", "/admin/users").back().query, QByteArray("q=bo"));
        // Only bob contains "bo".
        QTRY_COMPARE(s.panel->users().size(), std::size_t(1));
    }

    void roleButtonFollowsTheNewSearchAnswer() {
        Scene s;
        s.select(0);
        QCOMPARE(s.text("adminRoleLine"), QStringLiteral("Role: USER"));
        // Each press sends the opposite of the role shown, so two presses send ADMIN and then
        // USER, and the role line follows each one.
        s.click("adminRoleButton");
        QTRY_COMPARE(s.text("adminRoleLine"), QStringLiteral("Role: ADMIN"));
        QCOMPARE(s.find("adminRoleButton")->text(), QStringLiteral("Revoke admin"));
        QCOMPARE(s.sent("PATCH", "/admin/users/u1/role").at(0).json(), (Json{{"role", "ADMIN"}}));
        s.click("adminRoleButton");
        QTRY_COMPARE(s.text("adminRoleLine"), QStringLiteral("Role: USER"));
        QCOMPARE(s.sent("PATCH", "/admin/users/u1/role").at(1).json(), (Json{{"role", "USER"}}));
    }

    // Rows with an empty `sent` must be refused before any request goes out, and only four ASCII
    // digits pass. Spaces at either end are not trimmed: they make the tag invalid.
    void tagIsCheckedBeforeItIsSent_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("three digits") << "123" << QString();
        QTest::newRow("space before") << " 123" << QString();
        QTest::newRow("space after") << "123 " << QString();
        QTest::newRow("letter") << "12a4" << QString();
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("non-ASCII digits") << "١٢٣٤" << QString();
        QTest::newRow("four digits") << "0042"
                                     << "0042";
    }
    // A right-to-left user name keeps its tag after it, beside its avatar, in the list and in the detail pane.
    void rightToLeftNamesStayBesideTheirAvatars() {
        // The first name is in a right-to-left script and the second holds a zero-width space. The
        // expected texts show the right-to-left name wrapped in first-strong-isolate and
        // pop-directional-isolate marks before "#1234", and the zero-width space gone from bob's
        // handle.
        Scene s(Json::array({userJson("u1", "\u05D1\u05D5\u05D1", "1234"), userJson("u2", "b\u200Bob", "0002")}));
        const QString rtl =
            QStringLiteral("\u2068") + QStringLiteral("\u05D1\u05D5\u05D1") + QStringLiteral("\u2069#1234");
        // Takes the handle to be the first label in the tile whose text contains '#'.
        const auto handleOf = [](QWidget* tile) {
            for (QLabel* l : tile->findChildren<QLabel*>())
                if (l->text().contains(u'#')) return l->text();
            return QString();
        };
        QCOMPARE(handleOf(s.tiles().at(0)), rtl);
        // The left-to-right handle gets no isolate marks.
        QCOMPARE(handleOf(s.tiles().at(1)), QStringLiteral("bob#0002"));
        s.select(0);
        QCOMPARE(s.text("adminHandle"), rtl);
    }

    void tagIsCheckedBeforeItIsSent() {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        Scene s;
        s.select(0);
        s.click("adminChangeTag");
        auto* dialog = qobject_cast<admin_dialogs::ChangeTagDialog*>(s.dialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->tag()->text(), QStringLiteral("0001"));
        // The dialog opened holding the current tag, and the typed text replaces it in full.
        dialog->tag()->setText(typed);
        dialog->save()->click();
        // Refused input shows the message, and no PATCH is sent.
        if (sent.isEmpty()) {
            QTRY_COMPARE(dialog->error(), QStringLiteral("Tag must be exactly 4 digits"));
            QVERIFY(s.sent("PATCH", "/admin/users/u1/tag").empty());
            return;
        }
        // A valid tag closes the dialog once the service has taken it.
        QTRY_VERIFY(!s.dialog());
        QCOMPARE(s.sent("PATCH", "/admin/users/u1/tag").at(0).json(), (Json{{"tag", sent.toStdString()}}));
        // The header and the list show the new handle, and the next dialog starts from it.
        QTRY_COMPARE(s.text("adminHandle"), QStringLiteral("ann#0042"));
        QCOMPARE(s.panel->users().at(0).handle(), QStringLiteral("ann#0042"));
        s.click("adminChangeTag");
        QCOMPARE(qobject_cast<admin_dialogs::ChangeTagDialog*>(s.dialog())->tag()->text(), QStringLiteral("0042"));
    }

    void tagFailuresKeepTheDialogOpen_data() {
        QTest::addColumn<int>("failure");  // 0: taken, 1: another error status, 2: no answer
        QTest::addColumn<QString>("message");
        QTest::newRow("taken") << 0 << "This tag is already taken for this username";
        QTest::newRow("other status") << 1 << "Couldn't change tag";
        QTest::newRow("no answer") << 2 << "Couldn't change tag";
    }
    void tagFailuresKeepTheDialogOpen() {
        QFETCH(int, failure);
        QFETCH(QString, message);
        Scene s;
        // Keeps the Scene's responder and sends only the tag request to the chosen failure. The
        // lambda reads `failure` by reference, which works because the Scene and its fixture end
        // with this test.
        auto backend = s.f.service.responder;
        s.f.service.responder = [&, backend](const scripted::Request& r) -> std::optional<Reply> {
            if (r.path != "/admin/users/u1/tag") return backend(r);
            if (failure == 0) return Reply::error(409, QStringLiteral("tag_taken"));
            if (failure == 1) return Reply::error(500, QStringLiteral("internal"));
            // The "no answer" row: the request gets no reply at all.
            return Reply::dropped();
        };
        s.select(0);
        s.click("adminChangeTag");
        auto* dialog = qobject_cast<admin_dialogs::ChangeTagDialog*>(s.dialog());
        dialog->tag()->setText(QStringLiteral("0007"));
        dialog->save()->click();
        QTRY_COMPARE(dialog->error(), message);
        // The same dialog object is still on top after the failure.
        QCOMPARE(s.dialog(), dialog);
        // It can be saved again.
        dialog->save()->click();
        // A second save sends a second PATCH.
        QTRY_COMPARE(s.sent("PATCH", "/admin/users/u1/tag").size(), std::size_t(2));
    }

    // The detail that answers last is held until the other one has been taken in.
    void onlyTheLastSelectedUsersDetailIsShown_data() {
        QTest::addColumn<QString>("last");
        QTest::newRow("A answers last") << QStringLiteral("u1");
        QTest::newRow("B answers last") << QStringLiteral("u2");
    }
    void onlyTheLastSelectedUsersDetailIsShown() {
        QFETCH(QString, last);
        Scene s;
        s.backend.users[0]["displayName"] = "Ann";
        s.backend.users[1]["displayName"] = "Bob";
        // Only the `last` id's detail is held, and the other id's detail answers at once.
        s.backend.detailHeld = {last};
        // Both selections are made without waiting, so both detail requests are in flight
        // together: ann's first, bob's last.
        s.select(0, false);
        s.select(1, false);
        QTRY_COMPARE(s.sent("GET", "/admin/users/u1").size() + s.sent("GET", "/admin/users/u2").size(), std::size_t(2));
        QTRY_COMPARE(s.f.service.heldReplies(), 1);
        // Only the held request is still open: the other answer has been taken in.
        QTRY_COMPARE(s.f.state.api.findChildren<QNetworkReply*>().size(), qsizetype(1));
        // In the "A answers last" row this releases ann's stale detail after bob's has already
        // been taken in.
        s.f.service.releaseHeld();
        QVERIFY(settleRequests(s.f.state.api));
        QVERIFY(s.panel->userDetail());
        // Whichever answered last, the pane shows bob, the last account selected.
        QCOMPARE((*s.panel->userDetail())["displayName"], Json("Bob"));
        QCOMPARE(s.text("adminHandle"), QStringLiteral("bob#0002"));
    }

    // The premium toggle, "Ban" and "Edit profile" act on the detail (the flag to flip, the name and bio to start
    // from); before it has loaded they are disabled, so an edit can never send null over the stored name and bio.
    void actionsWaitForTheDetail() {
        Scene s;
        // Ann's detail waits 300 ms, long enough to check the buttons while it is still loading.
        s.backend.detailDelay = {{QStringLiteral("u1"), 300}};
        s.backend.users[0]["isPremium"] = true;
        s.backend.users[0]["displayName"] = "Ann";
        s.backend.users[0]["bio"] = "Hi";
        s.select(0, false);
        for (const char* name : {"adminPremiumButton", "adminBan", "adminEditProfile"}) {
            QVERIFY2(s.find(name), name);
            QVERIFY2(!s.find(name)->isEnabled(), name);
        }
        // The ones that need nothing from the detail work at once.
        QVERIFY(s.find("adminLogOut")->isEnabled());
        QVERIFY(s.find("adminChangeTag")->isEnabled());
        // Calls the actions directly, past the disabled buttons; neither may open a dialog or send
        // a premium change.
        detach(s.panel->editProfile());
        detach(s.panel->togglePremium());
        QVERIFY(!s.dialog());
        QTRY_VERIFY(s.panel->userDetail().has_value());
        QVERIFY(s.sent("PATCH", "/admin/users/u1/premium").empty());
        for (const char* name : {"adminPremiumButton", "adminBan", "adminEditProfile"})
            QVERIFY2(s.find(name)->isEnabled(), name);
        // With the detail the premium toggle revokes, and the edit dialog starts from the stored texts.
        s.click("adminPremiumButton");
        QTRY_COMPARE(s.sent("PATCH", "/admin/users/u1/premium").size(), std::size_t(1));
        // Ann is premium, so the toggle sends false.
        QCOMPARE(s.sent("PATCH", "/admin/users/u1/premium")[0].json(), (Json{{"isPremium", false}}));
        // Waits for the pane to be rebuilt and its button found again before clicking it.
        QTRY_VERIFY(s.find("adminEditProfile") && s.find("adminEditProfile")->isEnabled());
        s.click("adminEditProfile");
        auto* dialog = qobject_cast<admin_dialogs::EditProfileDialog*>(s.dialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->displayName()->text(), QStringLiteral("Ann"));
        QCOMPARE(dialog->bio()->toPlainText(), QStringLiteral("Hi"));
    }

    // Without the detail several actions are unavailable: a failed load says so and can be retried.
    void failedDetailLoadOffersARetry_data() {
        // A QList<Reply> column works only because of the metatype declared above.
        QTest::addColumn<QList<Reply>>("failures");
        QTest::newRow("service error") << QList<Reply>{Reply::error(500, QStringLiteral("down"))};
        QTest::newRow("the retry fails too")
            << QList<Reply>{Reply::error(500, QStringLiteral("down")), Reply::error(503, QStringLiteral("busy"))};
    }
    void failedDetailLoadOffersARetry() {
        QFETCH(QList<Reply>, failures);
        Scene s;
        s.backend.users[0]["isPremium"] = true;
        // Each listed failure answers one detail GET in turn, and the GET after them gets the real
        // detail.
        s.backend.detailFailures[QStringLiteral("u1")] = failures;
        s.select(0, false);
        // One round per queued failure: the pane shows the failure and no detail, the premium
        // toggle stays disabled, and Retry removes the failure label at once, before the next
        // answer arrives.
        for (qsizetype attempt = 0; attempt < failures.size(); ++attempt) {
            QTRY_VERIFY(s.panel->detailFailed());
            QVERIFY(!s.panel->userDetail());
            QCOMPARE(s.text("adminDetailFailed"), QStringLiteral("Couldn't load this user's details"));
            QVERIFY(!s.find("adminPremiumButton")->isEnabled());
            s.click("adminDetailRetry");
            QVERIFY(!s.find<QLabel>("adminDetailFailed"));
        }
        QTRY_VERIFY(s.panel->userDetail().has_value());
        QVERIFY(!s.panel->detailFailed());
        QVERIFY(!s.find<QLabel>("adminDetailFailed"));
        QVERIFY(!s.find("adminDetailRetry"));
        QVERIFY(s.find("adminPremiumButton")->isEnabled());
        // Ann is premium, so the line reports active.
        QCOMPARE(s.text("adminPremiumLine"), QStringLiteral("QALMORA+: active"));
        // One GET per failure plus the one that succeeded: 2 in the first row, 3 in the second.
        QCOMPARE(s.sent("GET", "/admin/users/u1").size(), std::size_t(failures.size() + 1));
    }

    // The pane is rebuilt after every action; the keyboard stays on the control it was on.
    void refreshKeepsTheKeyboardFocus_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("focusedAfter");
        QTest::newRow("premium") << "adminPremiumButton"
                                 << "adminPremiumButton";
        QTest::newRow("role") << "adminRoleButton"
                              << "adminRoleButton";
        // A banned account shows Unban; after the unban the focus lands on Ban, the button that
        // took its place.
        QTest::newRow("unban becomes ban") << "adminUnban"
                                           << "adminBan";
    }
    void refreshKeepsTheKeyboardFocus() {
        QFETCH(QString, button);
        QFETCH(QString, focusedAfter);
        Scene s;
        // Ann starts banned, so the Unban row has its button.
        s.backend.users[0]["banned"] = true;
        s.panel->window()->activateWindow();
        // The window must be active for setFocus to give keyboard focus to the button.
        QApplication::setActiveWindow(s.panel->window());
        s.select(0);
        // The QPointer turns null once the pressed button is destroyed, and that is how the test
        // sees the rebuild.
        QPointer<QPushButton> pressed = s.find(button.toLatin1().constData());
        QVERIFY(pressed);
        pressed->setFocus();
        QTRY_VERIFY(pressed->hasFocus());
        // Space triggers the focused button the way a keyboard user would.
        QTest::keyClick(pressed, Qt::Key_Space);
        QTRY_VERIFY(!pressed);  // the pane was rebuilt
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focusedAfter);
    }

    // Searches overlap while the text is typed; whichever order the answers come in, the list ends with the
    // results of the last search.
    void olderSearchAnswersNeverReplaceNewerOnes_data() {
        QTest::addColumn<int>("firstDelay");
        QTest::addColumn<int>("secondDelay");
        // In the first row the answer to "o" arrives after the answer to "an"; in the second the
        // answers come in the order they were sent.
        QTest::newRow("older answers last") << 250 << 0;
        QTest::newRow("in order") << 0 << 150;
    }
    void olderSearchAnswersNeverReplaceNewerOnes() {
        QFETCH(int, firstDelay);
        QFETCH(int, secondDelay);
        Scene s;
        auto backend = s.f.service.responder;
        // Delays only these two searches, matching on the raw query bytes, and passes everything
        // else through.
        s.f.service.responder = [&, backend](const scripted::Request& r) -> std::optional<Reply> {
            std::optional<Reply> answer = backend(r);
            if (answer && r.path == "/admin/users" && r.query == "q=o") return answer->after(firstDelay);
            if (answer && r.path == "/admin/users" && r.query == "q=an") return answer->after(secondDelay);
            return answer;
        };
        detach(s.panel->_searchUsers(QStringLiteral("o")));
        // Two searches so far: the opening one and "o".
        QTRY_COMPARE(s.sent("GET", "/admin/users").size(), std::size_t(2));
        detach(s.panel->_searchUsers(QStringLiteral("an")));
        // 400 ms is longer than either delay, so every answer has arrived by then.
        QTest::qWait(400);
        // Three searches: the opening one, "o" and "an".
        QCOMPARE(s.sent("GET", "/admin/users").size(), std::size_t(3));
        // "o" finds bob, "an" ann.
        QCOMPARE(s.panel->users().size(), std::size_t(1));
        QCOMPARE(s.panel->users().at(0).username, QStringLiteral("ann"));
    }

    // The accounts' tiles are kept while their accounts stay in the results: a selection, a grant or a new search
    // answer changes the tiles that changed and no others, and the list follows the answer's order.
    void userTilesAreKeptAcrossUpdates_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("handles");
        QTest::addColumn<QStringList>("subtitles");
        QTest::newRow("a selection") << "select" << QStringList{"ann#0001", "bob#0002"}
                                     << QStringList{"0 badges · USER", "2 badges · ADMIN"};
        QTest::newRow("a grant") << "grant" << QStringList{"ann#0001", "bob#0002"}
                                 << QStringList{"1 badges · USER", "2 badges · ADMIN"};
        // The service now returns cyd first and then bob; ann is gone from the results.
        QTest::newRow("a new answer, reordered, one gone and one new")
            << "search" << QStringList{"cyd#0003", "bob#0002"} << QStringList{"0 badges · USER", "2 badges · ADMIN"};
    }
    void userTilesAreKeptAcrossUpdates() {
        QFETCH(QString, change);
        QFETCH(QStringList, handles);
        QFETCH(QStringList, subtitles);
        Scene s;
        s.select(0);
        const auto handleOf = [](QWidget* tile) {
            for (QLabel* l : tile->findChildren<QLabel*>())
                if (l->text().contains(u'#')) return l->text();
            return QString();
        };
        // Remembers each tile by its handle; the QPointer shows at the end which tiles were
        // destroyed.
        QHash<QString, QPointer<QWidget>> before;
        for (QWidget* tile : s.tiles()) before.insert(handleOf(tile), tile);

        if (change == "select") s.select(1);
        if (change == "grant") {
            // Grants the first catalogue badge to the selected account, ann.
            detach(s.panel->toggleBadge(Badge::fromJson(s.backend.catalog.at(0))));
            QTRY_COMPARE(s.panel->users().at(0).badges.size(), std::size_t(1));
        }
        if (change == "search") {
            // The service answers in its own order: the newest account first.
            s.backend.users = Json::array({userJson("u3", "cyd", "0003"), s.backend.users.at(1)});
            // An empty search matches every stored account.
            detach(s.panel->_searchUsers(QString()));
            QTRY_COMPARE(s.panel->users().at(0).username, QStringLiteral("cyd"));
        }
        QStringList shown;
        for (QWidget* tile : s.tiles()) {
            const QString handle = handleOf(tile);
            shown << handle;
            // A handle seen before must keep its widget, and a new handle must not take over an
            // old widget.
            if (before.contains(handle))
                QVERIFY2(before.value(handle) == tile, qPrintable(handle + " has a new tile"));
            else
                QVERIFY(!before.values().contains(tile));
            // The selected property must be true on the selected account's tile and false on every
            // other tile.
            const bool selected = s.panel->selected() && s.panel->selected()->handle() == handle;
            QCOMPARE(tile->property("selected").toBool(), selected);
        }
        QCOMPARE(shown, handles);
        QCOMPARE(s.subtitles(), subtitles);
        // Deferred deletions are flushed first, so a removed tile has been destroyed by the check.
        // Each old tile must survive exactly when its handle is still listed, so only ann's tile
        // dies in the search row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(it.value().isNull(), !handles.contains(it.key()));
    }

    void badgeCatalogueKeepsItsScrollPositionAcrossAGrant() {
        Scene s;
        // Adds b4 through b40, 40 badges in all, enough rows for the scroll area to scroll past
        // 200.
        for (int i = 4; i <= 40; ++i) {
            const std::string id = "b" + std::to_string(i);
            s.backend.catalog.push_back(badgeJson(id.c_str(), id.c_str()));
        }
        // Reloads the catalogue so the panel sees the added badges.
        detach(s.panel->_loadCatalog());
        QTRY_COMPARE(s.panel->catalog().size(), std::size_t(40));
        s.select(0);
        auto* scroll = s.find<QScrollArea>("adminBadgeScroll");
        QVERIFY(scroll);
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 200);
        scroll->verticalScrollBar()->setValue(200);
        auto* grid = s.panel->findChild<BadgeGrid*>(QStringLiteral("badgeGrid"));
        // The last tile, b40, is far down the grid and starts out not granted.
        const int last = grid->count() - 1;
        QVERIFY(!grid->isGranted(last));
        detach(s.panel->toggleBadge(Badge::fromJson(s.backend.catalog.back())));
        QTRY_VERIFY(grid->isGranted(last));
        // After pending events are handled, the same scroll area object must be showing at the
        // same offset, neither replaced nor reset by the grant.
        QCoreApplication::processEvents();
        QCOMPARE(s.find<QScrollArea>("adminBadgeScroll"), scroll);
        QCOMPARE(scroll->verticalScrollBar()->value(), 200);
    }

    // Fields that open filled in show their caption above them, where a placeholder would never show.
    void filledFieldsShowTheirCaptions() {
        Scene s;
        s.select(0);
        s.click("adminChangeTag");
        QWidget* dialog = s.dialog();
        auto* tagCaption = dialog->findChild<QLabel*>(QStringLiteral("tagLabel"));
        QVERIFY(tagCaption);
        QVERIFY(tagCaption->isVisible());
        QCOMPARE(tagCaption->text(), QStringLiteral("New tag (4 digits)"));
        QCOMPARE(tagCaption->buddy(), static_cast<admin_dialogs::ChangeTagDialog*>(dialog)->tag());
        s.f.grab(nullptr, "admin-change-tag.png");
        // Closes the tag dialog so the profile dialog is the one on top.
        OverlayHost::of(s.panel)->closeTop();
        s.click("adminEditProfile");
        QVERIFY(s.dialog()->findChild<QLabel*>(QStringLiteral("displayNameLabel")));
        QCOMPARE(s.dialog()->findChild<QLabel*>(QStringLiteral("bioLabel"))->text(), QStringLiteral("About me"));
    }

    // The search field and the fields of the new-badge dialog keep their captions while they hold text.
    void fieldCaptionsStayWhileTyping_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("caption");
        QTest::newRow("search") << "adminSearch"
                                << "Search user";
        QTest::newRow("badge key") << "key"
                                   << "Key (e.g. moderator)";
        QTest::newRow("badge name") << "name"
                                    << "Name";
        QTest::newRow("badge description") << "description"
                                           << "Description";
        QTest::newRow("badge emoji") << "emoji"
                                     << "Emoji";
    }
    void fieldCaptionsStayWhileTyping() {
        QFETCH(QString, field);
        QFETCH(QString, caption);
        Scene s;
        QWidget* within = s.panel;
        if (field != u"adminSearch") {
            s.select(0);  // the catalogue and its "New badge" show beside a selected user
            s.click("adminNewBadge");
            QTRY_VERIFY(s.dialog());
            within = s.dialog();
        }
        auto* edit = within->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        // Types so the field holds text, the state in which a placeholder would be hidden.
        QTest::keyClicks(edit, QStringLiteral("ab"));
        QLabel* label = nullptr;
        // The caption is the label whose buddy is the field; if several match, the last one wins.
        for (QLabel* l : within->findChildren<QLabel*>())
            if (l->buddy() == edit) label = l;
        QVERIFY(label);
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), caption);
    }

    // A handle is shown as it is, never as markup.
    void handlesAreShownAsPlainText() {
        Scene s;
        s.backend.users[0]["username"] = "<b>ann</b>";
        // A new search picks up the changed name.
        detach(s.panel->_searchUsers(QString()));
        QTRY_COMPARE(s.panel->users().at(0).username, QStringLiteral("<b>ann</b>"));
        s.select(0);
        auto* handle = s.find<QLabel>("adminHandle");
        QCOMPARE(handle->textFormat(), Qt::PlainText);
        QCOMPARE(handle->text(), QStringLiteral("<b>ann</b>#0001"));
    }

    void editProfileSendsTrimmedTextsAndStaysOpenOnFailure() {
        Scene s;
        s.backend.users[0]["displayName"] = "Ann";
        s.backend.users[0]["bio"] = "Hi";
        s.select(0);
        auto backend = s.f.service.responder;
        // The wrapper reads `fail` by reference, so setting it to false later lets the next save
        // through.
        bool fail = true;
        s.f.service.responder = [&, backend](const scripted::Request& r) -> std::optional<Reply> {
            if (r.path == "/admin/users/u1/profile" && fail) return Reply::error(500, QStringLiteral("x"));
            return backend(r);
        };
        s.click("adminEditProfile");
        auto* dialog = qobject_cast<admin_dialogs::EditProfileDialog*>(s.dialog());
        QCOMPARE(dialog->displayName()->text(), QStringLiteral("Ann"));
        QCOMPARE(dialog->bio()->toPlainText(), QStringLiteral("Hi"));
        // A name with padding on both sides and a bio of spaces only.
        dialog->displayName()->setText(QStringLiteral("  Annie "));
        dialog->bio()->setPlainText(QStringLiteral("  "));
        dialog->save()->click();
        QTRY_COMPARE(s.sent("PATCH", "/admin/users/u1/profile").size(), std::size_t(1));
        // Gives the failure 50 ms to be handled; the same dialog must still be on top.
        QTest::qWait(50);
        QCOMPARE(s.dialog(), dialog);
        fail = false;
        dialog->save()->click();
        QTRY_VERIFY(!s.dialog());
        // Texts are sent trimmed, and a bio that trims to nothing goes as null. The serialized
        // text is compared, so the order of the keys is checked as well.
        QCOMPARE(json::serialize(s.sent("PATCH", "/admin/users/u1/profile")[1].json()),
                 QByteArray(R"({"displayName":"Annie","bio":null})"));
    }

    void banWithAnEmptyReasonSendsNull() {
        Scene s;
        s.select(0);
        s.click("adminBan");
        auto* dialog = qobject_cast<admin_dialogs::BanDialog*>(s.dialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Ban ann#0001?"));
        // A reason of spaces only.
        dialog->reason()->setText(QStringLiteral("   "));
        dialog->findChild<QPushButton*>(QStringLiteral("banConfirm"))->click();
        QTRY_COMPARE(s.sent("POST", "/admin/users/u1/ban").size(), std::size_t(1));
        // The blank reason is sent as null.
        QCOMPARE(s.sent("POST", "/admin/users/u1/ban")[0].json(), (Json{{"reason", nullptr}}));
        QTRY_VERIFY(s.find<QLabel>("adminBannedMark"));
        // With no reason stored, no reason line is shown.
        QVERIFY(!s.find<QLabel>("adminReason"));
        QVERIFY(s.find("adminUnban"));
        // A banned account's subtitle shows BANNED where the badge count was.
        QCOMPARE(s.subtitles().at(0), QStringLiteral("BANNED · USER"));
    }

    // Text on the error colour picks black or white by contrast: the dark scheme's error colour is pale, and white
    // on it read at 1.7:1. The mark and the confirming button are measured as drawn.
    void textOnTheErrorColourReads_data() {
        QTest::addColumn<bool>("light");
        QTest::newRow("dark preset") << false;
        QTest::newRow("light preset") << true;
    }
    void textOnTheErrorColourReads() {
        QFETCH(bool, light);
        Scene s;
        // The light row switches the theme before anything for the ban is drawn.
        if (light) awaitTask(s.f.theme.apply(ThemeTokens::lightPreset()));
        s.select(0);
        s.click("adminBan");
        auto* dialog = qobject_cast<admin_dialogs::BanDialog*>(s.dialog());
        QVERIFY(dialog);
        auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("banConfirm"));
        // Renders the confirm button to an image and measures its text against its fill; both
        // renderings must reach 4.5.
        const double button = inkContrast(s.f.grab(confirm, QStringLiteral("ban-confirm-%1.png").arg(light)));
        QVERIFY2(button >= 4.5, qPrintable(QString::number(button)));
        confirm->click();
        QTRY_VERIFY(s.find<QLabel>("adminBannedMark"));
        const double mark =
            inkContrast(s.f.grab(s.find<QLabel>("adminBannedMark"), QStringLiteral("banned-mark-%1.png").arg(light)));
        QVERIFY2(mark >= 4.5, qPrintable(QString::number(mark)));
    }

    void banTitleInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("en") << "en"
                            << "Ban ann#0001?";
        QTest::newRow("de") << "de"
                            << "ann#0001 bannen?";
        QTest::newRow("pl") << "pl"
                            << "Zbanować ann#0001?";
    }
    void banTitleInEveryLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, title);
        Scene s;
        // The language is set before the dialog opens, so its title is built in that language.
        s.f.setLanguage(language);
        s.select(0);
        s.click("adminBan");
        QCOMPARE(s.dialog()->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), title);
        // Cancelling bans nobody.
        OverlayHost::of(s.panel)->closeTop();
        // Gives a POST time to be sent, had cancelling sent one.
        QTest::qWait(20);
        QVERIFY(s.sent("POST", "/admin/users/u1/ban").empty());
    }

    void detailShowsReasonAndDevices() {
        Scene s;
        s.backend.users[0]["banned"] = true;
        s.backend.users[0]["bannedReason"] = "spam";
        // One device still in use and one with a revocation time.
        s.backend.users[0]["devices"] =
            Json::array({Json{{"platform", "windows"}, {"name", "Desk"}, {"revokedAt", nullptr}},
                         Json{{"platform", "android"}, {"name", "Phone"}, {"revokedAt", "2024-01-01T00:00:00Z"}}});
        s.select(0);
        QCOMPARE(s.text("adminReason"), QStringLiteral("Reason: spam"));
        QCOMPARE(s.text("adminDevicesHeading"), QStringLiteral("DEVICES (2)"));
        QStringList lines;
        for (auto* l : s.panel->findChildren<QLabel*>(QStringLiteral("adminDevice"))) lines << l->text();
        // Each device reads platform · name, with "(revoked)" added when revokedAt is set.
        QCOMPARE(lines, (QStringList{"windows · Desk", "android · Phone (revoked)"}));
        s.click("adminUnban");
        QTRY_COMPARE(s.sent("POST", "/admin/users/u1/unban").size(), std::size_t(1));
    }

    void badgeTileTogglesWithTheReloadedRecord() {
        Scene s;
        s.select(0);
        auto* grid = s.panel->findChild<BadgeGrid*>(QStringLiteral("badgeGrid"));
        QVERIFY(grid);
        // Three catalogue badges; index 2 is b3, which ann does not have.
        QTRY_COMPARE(grid->count(), 3);
        QVERIFY(!grid->isGranted(2));
        // Clicking a tile that is not granted grants it with a POST of its id; clicking a granted
        // one revokes it with a DELETE to its id.
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->tileRect(2).center());
        QTRY_VERIFY(grid->isGranted(2));
        QCOMPARE(s.sent("POST", "/admin/users/u1/badges").at(0).json(), (Json{{"badgeId", "b3"}}));
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->tileRect(2).center());
        QTRY_VERIFY(!grid->isGranted(2));
        QCOMPARE(s.sent("DELETE", "/admin/users/u1/badges/b3").size(), std::size_t(1));
        // After the revoke, the list's badge count for ann is back to zero.
        QCOMPARE(s.subtitles().at(0), QStringLiteral("0 badges · USER"));
    }

    // With 8 between tiles, n tiles of at most 260 need 260n + 8(n − 1): one fits in 260 and two
    // in 528, so 261 and 529 each need one more column. A width under 260 still gets one column.
    void gridColumnsKeepTilesAtMost260Wide_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("one tile fits") << 260 << 1;
        QTest::newRow("just over one") << 261 << 2;
        QTest::newRow("two exactly") << 528 << 2;
        QTest::newRow("just over two") << 529 << 3;
        QTest::newRow("narrow") << 100 << 1;
    }
    void gridColumnsKeepTilesAtMost260Wide() {
        QFETCH(int, width);
        QFETCH(int, columns);
        BadgeGrid grid;
        grid.resize(width, 400);
        QCOMPARE(grid.columnsFor(width), columns);
        std::vector<Badge> badges;
        // One more badge than there are columns, so tile `columns` starts the second row.
        for (int i = 0; i < columns + 1; ++i) badges.push_back(Badge::fromJson(badgeJson("b", "x")));
        grid.setBadges(badges, {});
        QVERIFY(grid.tileRect(0).width() <= BadgeGrid::kMaxTileWidth);
        QCOMPARE(grid.tileRect(0).height(), BadgeGrid::kTileHeight);
        // The next row starts 8 below.
        QCOMPARE(grid.tileRect(columns).top(), BadgeGrid::kTileHeight + BadgeGrid::kGap);
        // The last tile of the first row ends at the widget's right edge, so the tiles stretch to
        // fill the width.
        QCOMPARE(grid.tileRect(columns - 1).right(), width - 1);
    }

    // The new-badge dialog keeps its fields at their height, whatever the window's height: the fields scroll.
    void newBadgeFieldsKeepTheirHeight_data() {
        QTest::addColumn<int>("height");
        QTest::newRow("1280x720") << 720;
        QTest::newRow("1280x600") << 600;
        QTest::newRow("1280x420") << 420;
    }
    void newBadgeFieldsKeepTheirHeight() {
        QFETCH(int, height);
        Scene s;
        // Resizes the fixture's window before the dialog opens.
        s.f.window.resize(1280, height);
        s.select(0);
        s.click("adminNewBadge");
        auto* dialog = qobject_cast<admin_dialogs::CreateBadgeDialog*>(s.dialog());
        QVERIFY(dialog);
        // Lets the layout settle before anything is measured.
        QCoreApplication::processEvents();
        s.f.grab(nullptr, QStringLiteral("admin-new-badge-%1.png").arg(height));
        for (const char* name : {"key", "name", "description", "emoji"}) {
            auto* field = static_cast<QWidget*>(dialog)->findChild<QLineEdit*>(QLatin1String(name));
            QVERIFY(field);
            // Its text has the room its font needs, padding included.
            QVERIFY2(
                field->height() >= field->sizeHint().height() && field->height() >= field->fontMetrics().height() + 8,
                qPrintable(QStringLiteral("%1: %2 high, asks %3")
                               .arg(QLatin1String(name))
                               .arg(field->height())
                               .arg(field->sizeHint().height())));
        }
    }

    void newBadgeWithTheDefaultsSendsTheSignedColour() {
        Scene s;
        // New badge is absent until a user is selected.
        QVERIFY(!s.find("adminNewBadge"));
        s.select(0);
        s.click("adminNewBadge");
        auto* dialog = qobject_cast<admin_dialogs::CreateBadgeDialog*>(s.dialog());
        QVERIFY(dialog);
        // The default colour is 4283983346 in unsigned form, which is 0xFF5865F2; on the wire it
        // folds to 4283983346 − 4294967296 = −10983950.
        QCOMPARE(dialog->result().value("color").toString(), QStringLiteral("4283983346"));
        dialog->findChild<QPushButton*>(QStringLiteral("create"))->click();
        QTRY_COMPARE(s.sent("POST", "/admin/badges").size(), std::size_t(1));
        // Empty fields are sent as they are, without being refused locally.
        QCOMPARE(json::serialize(s.sent("POST", "/admin/badges")[0].json()),
                 QByteArray(R"({"key":"","name":"","description":"","icon":"⭐","color":-10983950})"));
        // Creating a badge reloads the catalogue, which makes the second /badges GET.
        QTRY_COMPARE(s.sent("GET", "/badges").size(), std::size_t(2));
    }

    void colourFoldsIntoSigned32Bits_data() {
        QTest::addColumn<quint32>("color");
        QTest::addColumn<qint64>("sent");
        // Values with the top bit set lose 2^32: 0xFFD4AF37 is 4292128567, which becomes −2838729,
        // and a value with that bit clear is sent unchanged.
        QTest::newRow("blurple") << 0xFF5865F2u << qint64(-10983950);
        QTest::newRow("gold") << 0xFFD4AF37u << qint64(-2838729);
        QTest::newRow("top bit clear") << 0x7FFFFFFFu << qint64(0x7FFFFFFF);
    }
    void colourFoldsIntoSigned32Bits() {
        QFETCH(quint32, color);
        QFETCH(qint64, sent);
        // signedColor takes the decimal text, the same form the dialog's colour result holds.
        QCOMPARE(admin_dialogs::signedColor(QString::number(color)), sent);
    }

    void logOutEverywhereTellsTheAdministrator() {
        Scene s;
        s.select(0);
        s.click("adminLogOut");
        // Logging out everywhere is a POST to force-logout, which the backend answers with 200 and
        // an empty object.
        QTRY_COMPARE(s.sent("POST", "/admin/users/u1/force-logout").size(), std::size_t(1));
        QTRY_VERIFY(BottomMessage::current(s.panel));
        QCOMPARE(BottomMessage::current(s.panel)->text(), QStringLiteral("Logged out on all devices"));
        s.f.grab(nullptr, "admin-panel.png");
    }

    void answersAfterThePanelClosedChangeNothing() {
        // Uses a bare fixture with canned replies instead of a Scene, because the Scene waits for
        // the very answers this test holds back.
        ScreenFixture f;
        f.service.reply("GET", "/badges", Reply::json(200, Json::array({badgeJson("b1", "x")})).heldBack());
        f.service.reply("GET", "/admin/users", Reply::json(200, Json::array()).heldBack());
        // The panel is parented to the window but deleted by hand while both replies are still
        // held.
        auto* panel = new AdminBadgePanel(f.context, &f.window);
        QTRY_COMPARE(f.service.heldReplies(), 2);
        delete panel;
        // The answers arrive for a panel that is gone; nothing may crash.
        f.service.releaseHeld();
        // Every pending request must finish without touching the deleted panel.
        QVERIFY(settleRequests(f.state.api));
    }
};

// Creates the application Qt Test needs and runs each private slot once per data row; the moc
// include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestAdminPanel)
#include "test_admin_panel.moc"
