// The server settings page against a scripted service that keeps one server's roles, members and invites the way
// the service does: the owner rule, the General tab, the role list and editor, the members and the invites.

#include "models/color_codec.h"
#include "screens/server/general_tab.h"
#include "screens/server/invites_tab.h"
#include "screens/server/members_tab.h"
#include "screens/server/roles_tab.h"
#include "screens/server/server_settings_screen.h"
#include "support/await_task.h"
#include "support/glyph_match.h"
#include "support/screen_fixture.h"
#include "widgets/bottom_message.h"
#include "widgets/color_picker_field.h"
#include "widgets/elided_label.h"
#include "widgets/fixed_file_picker.h"
#include "widgets/overlay_host.h"
#include "widgets/page_header.h"
#include "widgets/progress_spinner.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "support/qt_test.h"

using scripted::Reply;

namespace {

// A role on server s1 as the service sends it: the colour as a signed integer, the permissions as
// decimal text, position 0 and not mentionable.
Json roleJson(const char* id, const char* name, std::int64_t color = 0, const char* permissions = "0") {
    return Json{{"id", id},      {"serverId", "s1"},    {"name", name}, {"color", color}, {"permissions", permissions},
                {"position", 0}, {"mentionable", false}};
}

// An online member without a nickname. roleIds defaults to an empty list; passing std::nullopt
// leaves the key out, which ServerMember::fromJson reads as roles not known.
Json memberJson(const char* id, const char* name, std::optional<Json> roleIds = Json::array()) {
    Json m{{"userId", id}, {"username", name}, {"tag", "0001"}, {"nickname", nullptr}, {"status", "online"}};
    if (roleIds) m["roleIds"] = *roleIds;
    return m;
}

// One server as the service keeps it, changed by the page's requests.
struct Backend {
    // The default server is owned by the user "owner", whom Scene signs in by default.
    Json server{
        {"id", "s1"}, {"name", "Base camp"}, {"iconUrl", nullptr}, {"ownerId", "owner"}, {"channels", Json::array()}};
    Json roles = Json::array();
    Json members = Json::array();
    Json invites = Json::array();
    // One counter serves both new roles and new invites, so ids never repeat across the two: the
    // first role created is "new1", and an invite created after it is "i2" with code "code2".
    int nextId = 1;
    // "METHOD /path" → a reply that replaces the normal answer.
    QMap<QString, Reply> failing;

    // A linear search on the text of item[key] that returns the first match or null. The pointer
    // is only good until the list is reassigned, as erase does.
    Json* find(Json& list, const char* key, const QString& id) {
        for (Json& item : list)
            if (json::toQString(item[key].get<std::string>()) == id) return &item;
        return nullptr;
    }
    // Rebuilds the list without every item whose key matches, so duplicates go too, and an unknown
    // id leaves the list as it was.
    void erase(Json& list, const char* key, const QString& id) {
        Json kept = Json::array();
        for (const Json& item : list)
            if (json::toQString(item[key].get<std::string>()) != id) kept.push_back(item);
        list = kept;
    }

    // Answers one request from the kept state. A route listed in failing beats every other rule,
    // so any call can be made to fail. Paths are split on '/': /servers/s1/roles/r9 gives servers,
    // s1, roles, r9, which the size and index checks below test. Routes that match nothing get no
    // reply.
    std::optional<Reply> answer(const scripted::Request& r) {
        const QString path = QString::fromUtf8(r.path);
        const QString route = QString::fromUtf8(r.method) + u' ' + path;
        if (failing.contains(route)) return failing.value(route);
        const QStringList p = path.split(u'/', Qt::SkipEmptyParts);
        // Multipart requests (the icon upload) and empty bodies become an empty object, so the
        // body lookups below never parse a payload that is not JSON.
        const Json body = r.body.isEmpty() || !r.parts.empty() ? Json::object() : r.json();
        if (route == u"GET /servers") return Reply::json(200, Json::array({server}));
        // Only the name is stored; other keys in the body are ignored.
        if (route == u"PATCH /servers/s1") {
            server["name"] = body["name"];
            return Reply::json(200);
        }
        // Deleting the server and uploading an icon both succeed without changing the kept server.
        if (route == u"DELETE /servers/s1" || route == u"POST /servers/s1/icon") return Reply::json(200);
        if (route == u"GET /servers/s1/roles") return Reply::json(200, roles);
        if (route == u"GET /servers/s1/members") return Reply::json(200, members);
        if (route == u"GET /servers/s1/invites") return Reply::json(200, invites);
        // The new role takes its name and colour from the body and everything else from roleJson's
        // defaults, so its permissions start at "0".
        if (route == u"POST /servers/s1/roles") {
            const std::string id = "new" + std::to_string(nextId++);
            Json role =
                roleJson(id.c_str(), body["name"].get<std::string>().c_str(), body["color"].get<std::int64_t>());
            roles.push_back(role);
            return Reply::json(201, role);
        }
        // PATCH merges the body's keys into the stored role and DELETE removes it. Any other
        // method on this path still answers 200 and changes nothing.
        if (p.size() == 4 && p[2] == u"roles") {
            if (r.method == "DELETE") erase(roles, "id", p[3]);
            if (r.method == "PATCH")
                if (Json* role = find(roles, "id", p[3])) role->update(body);
            return Reply::json(200);
        }
        // Replaces the member's whole roleIds with the list sent, which is how the tests read back
        // what the assign dialog chose.
        if (p.size() == 5 && p[4] == u"roles" && r.method == "PUT") {
            if (Json* m = find(members, "userId", p[3])) (*m)["roleIds"] = body["roleIds"];
            return Reply::json(200);
        }
        if (p.size() == 4 && p[2] == u"members" && r.method == "DELETE") {
            erase(members, "userId", p[3]);
            return Reply::json(200);
        }
        // maxUses is copied from the body, but expiresAt is always null, whatever the body asked
        // for.
        if (route == u"POST /servers/s1/invites") {
            const std::string n = std::to_string(nextId++);
            Json invite{{"id", "i" + n},
                        {"code", "code" + n},
                        {"uses", 0},
                        {"maxUses", body["maxUses"]},
                        {"expiresAt", nullptr}};
            invites.push_back(invite);
            return Reply::json(201, invite);
        }
        // Revoking an invite is addressed by the invite id alone, outside the server's path.
        if (p.size() == 2 && p[0] == u"invites" && r.method == "DELETE") {
            erase(invites, "id", p[1]);
            return Reply::json(200);
        }
        return std::nullopt;
    }
};

// A signed-in user whose username is the same as its id.
AppUser user(const char* id) {
    return AppUser::fromJson(Json{{"id", id}, {"username", id}, {"tag", "0001"}});
}

// Opens a ServerSettingsScreen over the scripted service. Order matters: the responder and the
// picker are in place before the screen exists, because pushing it starts loading roles and
// members. The constructor then waits until both have reached the state.
struct Scene {
    ScreenFixture f;
    Backend backend;
    ServerSettingsScreen* screen = nullptr;
    std::shared_ptr<FixedFilePicker> picker = std::make_shared<FixedFilePicker>();

    // std::nullopt for signedIn leaves no current user, a null server keeps Backend's default, and
    // language chooses the texts.
    explicit Scene(std::optional<const char*> signedIn = "owner", Json server = {},
                   const QString& language = QStringLiteral("en"))
        : f(language) {
        if (!server.is_null()) backend.server = server;
        // Seed data that many tests rely on: Mods (green, permissions 200) and Crew (colour 0,
        // permissions 1). olga, the owner, holds no roles; bob holds Crew.
        backend.roles = Json::array({roleJson("r1", "Mods", -16711936, "200"), roleJson("r2", "Crew", 0, "1")});
        backend.members = Json::array({memberJson("owner", "olga"), memberJson("u2", "bob", Json::array({"r2"}))});
        f.service.responder = [this](const scripted::Request& r) { return backend.answer(r); };
        if (signedIn) f.state.currentUser = user(*signedIn);
        FilePicker::setInstance(picker);
        // A plain root page goes first, so the settings screen sits at navigator depth 2 and
        // closing it returns to 1.
        f.show(new QWidget);
        screen = new ServerSettingsScreen(f.context, ServerModel::fromJson(backend.server));
        detach(f.navigator->push(screen));
        // Waits for the first role and member loads, so each test starts from a loaded page.
        QTRY_VERIFY(f.state.rolesByServer.contains(QStringLiteral("s1")));
        QTRY_VERIFY(f.state.membersByServer.contains(QStringLiteral("s1")));
    }
    // Clears the shared picker, so a later test does not meet this scene's answers.
    ~Scene() { FilePicker::setInstance(nullptr); }

    // Switches tabs by clicking the tab's button and returns the new tab cast to T, or null if it
    // is some other type. Pending events are handled once before a matching tab is returned.
    template <class T>
    T* tab(int index) {
        screen->tabButton(index)->click();
        auto* t = qobject_cast<T*>(screen->currentTab());
        if (t) QCoreApplication::processEvents();
        return t;
    }
    // The content of the topmost overlay, or null when no dialog is open; the waits on !dialog()
    // rely on that.
    QWidget* dialog() const { return OverlayHost::of(screen)->topContent(); }
    std::vector<scripted::Request> sent(const QByteArray& method, const QByteArray& path) const {
        return f.service.requestsTo(method, path);
    }
    // Empty text when no message is showing.
    QString bottomMessage() const {
        BottomMessage* m = BottomMessage::current(screen);
        return m ? m->text() : QString();
    }
    // The first row with this name, or null.
    RoleRow* row(RolesTab* t, const QString& name) const {
        for (RoleRow* r : t->rows())
            if (r->name() == name) return r;
        return nullptr;
    }
    // Refreshes roles through the app state and waits, so the rows reflect direct changes to
    // backend.roles.
    void reloadRoles() { awaitTask(f.state.refreshRoles(QStringLiteral("s1"))); }
};

QStringList names(RolesTab* t) {
    QStringList out;
    for (RoleRow* r : t->rows()) out << r->name();
    return out;
}

}  // namespace

// Lets Reply be used as a QTest data column.
Q_DECLARE_METATYPE(scripted::Reply)

class TestServerSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The owner sees all four tabs, with General selected and editable. Opening the page fetches
    // roles and members exactly once each.
    void frameAndOwnerTabs() {
        Scene s;
        // The title joins the page name and the server name with an em dash.
        QCOMPARE(s.screen->header()->title(), QStringLiteral("Settings — Base camp"));
        QCOMPARE(s.screen->selectedTab(), 0);
        QStringList labels;
        for (int i = 0; i < 4; ++i) labels << s.screen->tabButton(i)->text();
        QCOMPARE(labels, (QStringList{"General", "Roles", "Members", "Invites"}));
        auto* general = qobject_cast<GeneralTab*>(s.screen->currentTab());
        QVERIFY(general);
        QVERIFY(general->nameField()->isEnabled());
        QVERIFY(general->changeIconButton() && general->saveButton() && general->deleteButton());
        QVERIFY(!general->ownerOnlyLabel());
        QCOMPARE(s.sent("GET", "/servers/s1/roles").size(), std::size_t(1));
        QCOMPARE(s.sent("GET", "/servers/s1/members").size(), std::size_t(1));
    }

    // The delete confirmation and the permission labels use the German texts. After the switch to
    // Polish, the tab and editor obtained earlier still exist and show Polish texts.
    void germanTexts() {
        Scene s("owner", {}, QStringLiteral("de"));
        QCOMPARE(s.screen->header()->title(), QStringLiteral("Einstellungen — Base camp"));
        QCOMPARE(s.screen->tabButton(3)->text(), QStringLiteral("Einladungen"));
        qobject_cast<GeneralTab*>(s.screen->currentTab())->deleteButton()->click();
        QStringList texts;
        for (QLabel* l : s.dialog()->findChildren<QLabel*>()) texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("„Base camp\" wird für alle Mitglieder unwiderruflich gelöscht.")));
        // The confirmation is dismissed before the Roles tab is used.
        OverlayHost::of(s.screen)->closeTop();
        auto* roles = s.tab<RolesTab>(1);
        QTest::mouseClick(s.row(roles, "Mods"), Qt::LeftButton);
        QCOMPARE(roles->editor()->permissionBox(RolePermission::ADMINISTRATOR)->text(),
                 QStringLiteral("Administrator (volles Vertrauen)"));
        // A change of language while the page is open reads every text again.
        s.f.setLanguage(QStringLiteral("pl"));
        QCoreApplication::processEvents();
        QCOMPARE(s.screen->tabButton(1)->text(), QStringLiteral("Role"));
        QCOMPARE(roles->editor()->saveButton()->text(), QStringLiteral("Zapisz rolę"));
    }

    // Markup in a server or member name reaches the screen as literal characters: the title, the
    // member card and the assign dialog's heading are all plain-text labels, with the tags left
    // visible.
    void namesFromTheServiceArePlainText() {
        Json server{{"id", "s1"},
                    {"name", "<b>Camp</b>"},
                    {"iconUrl", nullptr},
                    {"ownerId", "owner"},
                    {"channels", Json::array()}};
        Scene s("owner", server);
        auto* title = s.screen->header()->findChild<QLabel*>(QStringLiteral("pageTitle"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->text(), QStringLiteral("Settings — <b>Camp</b>"));
        // The member is added to the backend and the members refreshed before the tab opens, so
        // the new card comes last.
        s.backend.members.push_back(memberJson("u9", "<i>eve</i>"));
        awaitTask(s.f.state.refreshMembers(QStringLiteral("s1")));
        auto* members = s.tab<MembersTab>(2);
        QCOMPARE(members->cards().back()->title()->textFormat(), Qt::PlainText);
        members->cards().back()->assignButton()->click();
        auto* heading = s.dialog()->findChild<QLabel*>(QStringLiteral("dialogTitle"));
        QCOMPARE(heading->textFormat(), Qt::PlainText);
        QCOMPARE(heading->text(), QStringLiteral("Roles — <i>eve</i>"));
    }

    // An empty id means no user is signed in.
    void nonOwnerSeesNoControls_data() {
        QTest::addColumn<QString>("signedIn");
        QTest::newRow("another member") << "u2";
        QTest::newRow("nobody signed in") << "";
    }
    void nonOwnerSeesNoControls() {
        QFETCH(QString, signedIn);
        // id owns the bytes that the const char* given to Scene points into, so it has to outlive
        // the Scene's construction.
        const QByteArray id = signedIn.toUtf8();
        Scene s(signedIn.isEmpty() ? std::nullopt : std::optional<const char*>(id.constData()));
        // A different member and no user at all both count as not the owner.
        QVERIFY(!s.screen->isOwner());
        auto* general = qobject_cast<GeneralTab*>(s.screen->currentTab());
        QVERIFY(!general->nameField()->isEnabled());
        QVERIFY(!general->changeIconButton() && !general->saveButton() && !general->deleteButton());
        QCOMPARE(general->ownerOnlyLabel()->text(), QStringLiteral("Only the server owner can change these settings."));

        // Without a New Role button, the editor still opens read-only: values are shown, the
        // inputs are disabled, and there is no save or delete.
        auto* roles = s.tab<RolesTab>(1);
        QVERIFY(!roles->newRoleButton());
        QTest::mouseClick(s.row(roles, "Mods"), Qt::LeftButton);
        RoleEditor* editor = roles->editor();
        QVERIFY(editor);
        QCOMPARE(editor->nameField()->text(), QStringLiteral("Mods"));
        QVERIFY(!editor->nameField()->isEnabled());
        QVERIFY(editor->permissionBox(RolePermission::BAN_MEMBERS)->isChecked());
        QVERIFY(!editor->permissionBox(RolePermission::BAN_MEMBERS)->isEnabled());
        QVERIFY(!editor->saveButton() && !editor->deleteButton());
        // The colour field shows the colour and ignores a tap on a swatch.
        QCOMPARE(editor->colorField()->value().rgba(), 0xFF00FF00u);
        // A click on the first swatch leaves the value as it was and colorChanged false.
        QTest::mouseClick(editor->colorField()->swatches().at(0), Qt::LeftButton);
        QCOMPARE(editor->colorField()->value().rgba(), 0xFF00FF00u);
        QVERIFY(!editor->colorChanged());

        // Members are listed, but no card offers assign or kick.
        auto* members = s.tab<MembersTab>(2);
        QCOMPARE(members->cards().size(), std::size_t(2));
        for (MemberCard* card : members->cards()) QVERIFY(!card->assignButton() && !card->kickButton());
        // Invites stay open to everyone.
        auto* invites = s.tab<InvitesTab>(3);
        // Invite creation has no owner check, so the button is there for a non-owner too.
        QVERIFY(invites->createButton()->isVisibleTo(s.screen));
    }

    // initialOf takes the first non-blank character, upper-cased, or "?" when the name is empty or
    // only blanks. A character outside the basic plane is kept as its whole surrogate pair.
    void iconLetter_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("plain") << "base"
                               << "B";
        QTest::newRow("leading blanks") << "   \tcamp"
                                        << "C";
        QTest::newRow("blanks only") << "   "
                                     << "?";
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("accented") << "émile"
                                  << "É";
        QTest::newRow("outside the basic plane") << "😀 fun"
                                                 << "😀";
    }
    void iconLetter() {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(ServerIconCircle::initialOf(name), letter);
    }

    // A picture that is not square fills the circle with its middle, in its own proportions.
    void iconPictureIsCroppedToTheCircle_data() {
        // The crop is the largest centred square. For 300×100, x = (300 − 100) / 2 = 100; for
        // 80×200, y = (200 − 80) / 2 = 60; for 101×100 the one-pixel difference halves to 0.5, so
        // the rectangle stays fractional rather than rounded.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRectF>("crop");
        QTest::newRow("square") << QSize(64, 64) << QRectF(0, 0, 64, 64);
        QTest::newRow("wide") << QSize(300, 100) << QRectF(100, 0, 100, 100);
        QTest::newRow("tall") << QSize(80, 200) << QRectF(0, 60, 80, 80);
        QTest::newRow("odd difference") << QSize(101, 100) << QRectF(0.5, 0, 100, 100);
    }
    void iconPictureIsCroppedToTheCircle() {
        QFETCH(QSize, size);
        QFETCH(QRectF, crop);
        QCOMPARE(ServerIconCircle::circleCrop(size), crop);
    }

    // An empty icon address counts as no picture, so the circle shows the name's letter.
    void emptyIconAddressShowsTheLetter() {
        Json server{{"id", "s1"}, {"name", "Base"}, {"iconUrl", ""}, {"ownerId", "owner"}, {"channels", Json::array()}};
        Scene s("owner", server);
        auto* general = qobject_cast<GeneralTab*>(s.screen->currentTab());
        QCOMPARE(general->iconCircle()->initial(), QStringLiteral("B"));
        QVERIFY(!general->iconCircle()->hasPicture());
    }

    // The Change button is disabled while an upload runs and enabled again after it fails. The
    // typed name survives a switch to Roles and back, but the error line is cleared.
    void nameSurvivesTabSwitchErrorLineDoesNot() {
        Scene s;
        s.backend.failing.insert(QStringLiteral("POST /servers/s1/icon"), Reply::error(500, QStringLiteral("boom")));
        s.picker->answers.push_back(PickedFile{QByteArray(100, 'x'), QStringLiteral("icon.png")});
        auto* general = qobject_cast<GeneralTab*>(s.screen->currentTab());
        general->nameField()->setText(QStringLiteral("Renamed"));
        general->changeIconButton()->click();
        QVERIFY(!general->changeIconButton()->isEnabled());
        QTRY_VERIFY(general->error().has_value());
        QVERIFY(general->error()->startsWith(QStringLiteral("Couldn't upload icon: ")));
        QVERIFY(general->errorLabel()->isVisible());
        QVERIFY(general->changeIconButton()->isEnabled());
        // The picker is asked for these extensions, in this order.
        QCOMPARE(s.picker->asked.at(0), (QStringList{"png", "jpg", "jpeg", "webp", "gif"}));
        s.tab<RolesTab>(1);
        general = s.tab<GeneralTab>(0);
        QCOMPARE(general->nameField()->text(), QStringLiteral("Renamed"));
        QVERIFY(!general->error());
        QVERIFY(!general->errorLabel()->isVisible());
    }

    // The cap is 8 MiB = 8 × 1024 × 1024 = 8388608 bytes and includes that size: exactly 8 MiB is
    // uploaded, and one byte more is refused before any request is made.
    void iconUploadSizeCap_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("sent");
        QTest::newRow("exactly 8 MiB") << qint64(8 * 1024 * 1024) << true;
        QTest::newRow("one byte more") << qint64(8 * 1024 * 1024 + 1) << false;
    }
    void iconUploadSizeCap() {
        QFETCH(qint64, size);
        QFETCH(bool, sent);
        Scene s;
        s.picker->answers.push_back(PickedFile{QByteArray(size, 'x'), QStringLiteral("big.png")});
        auto* general = qobject_cast<GeneralTab*>(s.screen->currentTab());
        // A successful upload is followed by a fresh GET /servers, so the count before the click
        // is the baseline to wait on.
        const auto before = s.sent("GET", "/servers").size();
        general->changeIconButton()->click();
        if (sent) {
            QTRY_COMPARE(s.sent("GET", "/servers").size(), before + 1);
            QTRY_VERIFY(!general->uploading());
            QCOMPARE(s.sent("POST", "/servers/s1/icon").size(), std::size_t(1));
            QVERIFY(!general->error());
        } else {
            QTRY_VERIFY(general->error().has_value());
            QCOMPARE(*general->error(), QStringLiteral("Couldn't upload icon: the file is larger than 8 MiB"));
            QVERIFY(s.sent("POST", "/servers/s1/icon").empty());
            QVERIFY(general->changeIconButton()->isEnabled());
        }
    }

    // No answer is queued, so the picker returns nothing; the short wait gives any stray upload
    // time to show up.
    void cancelledPickSendsNothing() {
        Scene s;
        auto* general = qobject_cast<GeneralTab*>(s.screen->currentTab());
        general->changeIconButton()->click();
        QTest::qWait(20);
        QVERIFY(s.sent("POST", "/servers/s1/icon").empty());
        QVERIFY(!general->uploading());
    }

    // The name is trimmed and sent along with iconUrl null. The app state's server list takes the
    // new name, but the page title keeps the name the page opened with.
    void saveNameSendsTrimmedNameAndKeepsTitle() {
        Scene s;
        auto* general = qobject_cast<GeneralTab*>(s.screen->currentTab());
        general->nameField()->setText(QStringLiteral("  New camp  "));
        general->saveButton()->click();
        QTRY_COMPARE(s.bottomMessage(), QStringLiteral("Saved"));
        QCOMPARE(s.sent("PATCH", "/servers/s1").at(0).json(), (Json{{"name", "New camp"}, {"iconUrl", nullptr}}));
        QCOMPARE(s.f.state.servers.at(0).name, QStringLiteral("New camp"));
        QCOMPARE(s.screen->header()->title(), QStringLiteral("Settings — Base camp"));
    }

    // answer is the object name of the dialog button to click; an empty answer dismisses the
    // dialog instead.
    void deleteServer_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("confirmed") << "confirmDelete" << true;
        QTest::newRow("cancelled") << "cancel" << false;
        QTest::newRow("dismissed") << "" << false;
    }
    void deleteServer() {
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        Scene s;
        auto* general = qobject_cast<GeneralTab*>(s.screen->currentTab());
        general->deleteButton()->click();
        QWidget* dialog = s.dialog();
        QVERIFY(dialog);
        QStringList texts;
        for (QLabel* l : dialog->findChildren<QLabel*>()) texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("Delete server?")));
        QVERIFY(texts.contains(QStringLiteral("\"Base camp\" will be permanently deleted for all members.")));
        if (answer.isEmpty())
            OverlayHost::of(s.screen)->closeTop();
        else
            dialog->findChild<QPushButton*>(answer)->click();
        // Confirming pops the page back to the root. The other answers are checked after a short
        // wait, so a late request or pop would still be caught.
        if (deleted) {
            QTRY_COMPARE(s.f.navigator->depth(), 1);
            QCOMPARE(s.sent("DELETE", "/servers/s1").size(), std::size_t(1));
        } else {
            QTest::qWait(30);
            QCOMPARE(s.f.navigator->depth(), 2);
            QVERIFY(s.sent("DELETE", "/servers/s1").empty());
        }
    }

    // Only the exact "@everyone" is hidden, because the match is case-sensitive: "@Everyone" is
    // listed, and offered in the Members tab, like any other role.
    void everyoneHiddenCaseVariantListed() {
        Scene s;
        s.backend.roles = Json::array({roleJson("e", "@everyone"), roleJson("E", "@Everyone"), roleJson("m", "Mods")});
        s.reloadRoles();
        auto* roles = s.tab<RolesTab>(1);
        QCOMPARE(names(roles), (QStringList{"@Everyone", "Mods"}));
        auto* members = s.tab<MembersTab>(2);
        QStringList offered;
        for (const ServerRole& r : members->offeredRoles()) offered << r.name;
        QCOMPARE(offered, (QStringList{"@Everyone", "Mods"}));
    }

    // preset is the swatch index clicked in the editor, -1 for none. The sent colour is the stored
    // one unless a swatch was clicked. 10070715 has no alpha byte and is shown opaque, yet it goes
    // back unchanged. 0 goes back as 0 even though the editor shows its fallback. Swatch 23 sends
    // -16777216, the signed form of 0xFF000000.
    void roleColours_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<int>("preset");  // -1: colour left alone
        QTest::addColumn<uint>("dot");
        QTest::addColumn<uint>("editor");
        QTest::addColumn<qint64>("sent");
        QTest::newRow("0 untouched stays 0") << qint64(0) << -1 << 0xFF99AAB5u << 0xFF99AABBu << qint64(0);
        QTest::newRow("0 given a preset")
            << qint64(0) << 0 << 0xFF99AAB5u << 0xFF99AABBu << qint64(colorToDbInt(QColor::fromRgba(0xFF5865F2)));
        QTest::newRow("no alpha: shown opaque, sent as stored")
            << qint64(10070715) << -1 << 0xFF99AABBu << 0xFF99AABBu << qint64(10070715);
        QTest::newRow("opaque green untouched")
            << qint64(-16711936) << -1 << 0xFF00FF00u << 0xFF00FF00u << qint64(-16711936);
        QTest::newRow("black preset") << qint64(-16711936) << 23 << 0xFF00FF00u << 0xFF00FF00u << qint64(-16777216);
    }
    void roleColours() {
        QFETCH(qint64, stored);
        QFETCH(int, preset);
        QFETCH(uint, dot);
        QFETCH(uint, editor);
        QFETCH(qint64, sent);
        Scene s;
        s.backend.roles = Json::array({roleJson("r9", "Painted", stored)});
        s.reloadRoles();
        auto* roles = s.tab<RolesTab>(1);
        RoleRow* row = s.row(roles, "Painted");
        // The row's dot and the editor's field each follow their own rule, which is why stored 0
        // expects two different values.
        QCOMPARE(row->dotColor().rgba(), QRgb(dot));
        QTest::mouseClick(row, Qt::LeftButton);
        RoleEditor* e = roles->editor();
        QCOMPARE(e->colorField()->value().rgba(), QRgb(editor));
        if (preset >= 0) {
            QTest::mouseClick(e->colorField()->swatches().at(preset), Qt::LeftButton);
            // Clicking a swatch sets the field to exactly that preset's value.
            QCOMPARE(e->colorField()->value().rgba(), ColorPickerField::kPresets[std::size_t(preset)]);
        }
        e->saveButton()->click();
        QTRY_COMPARE(s.sent("PATCH", "/servers/s1/roles/r9").size(), std::size_t(1));
        QCOMPARE(s.sent("PATCH", "/servers/s1/roles/r9").at(0).json()["color"].get<std::int64_t>(), sent);
    }

    // The list's column is narrow at every window size: a name that does not fit ends in an ellipsis inside it.
    void roleNamesAreCutOnlyWithoutRoom_data() {
        // A wide and a narrow window are each tried with a short name and a long one.
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("whole");
        const QString longName = QStringLiteral("Moderators of the base camp");
        for (int width : {1280, 640}) {
            QTest::addRow("short at %d", width) << width << QStringLiteral("Mods") << true;
            QTest::addRow("long at %d", width) << width << longName << false;
        }
    }
    void roleNamesAreCutOnlyWithoutRoom() {
        QFETCH(int, width);
        QFETCH(QString, name);
        QFETCH(bool, whole);
        Scene s;
        // The height stays at 609; only the width changes between rows.
        s.f.window.resize(width, 609);
        s.backend.roles = Json::array({roleJson("r9", name.toUtf8().constData())});
        s.reloadRoles();
        auto* roles = s.tab<RolesTab>(1);
        RoleRow* row = s.row(roles, name);
        QVERIFY(row);
        QCoreApplication::processEvents();
        // The list's viewport: what lies outside it is not drawn.
        QWidget* viewport = row->parentWidget()->parentWidget();
        // The row's rectangle, in viewport coordinates, has to lie wholly inside the viewport, so
        // a long name never widens the list column.
        const QRect placed(row->mapTo(viewport, QPoint()), row->size());
        QVERIFY2(viewport->rect().contains(placed),
                 qPrintable(QStringLiteral("the row spans x %1..%2 of a list %3 wide")
                                .arg(placed.left())
                                .arg(placed.right())
                                .arg(viewport->width())));
        auto* label = row->findChild<ElidedLabel*>();
        QVERIFY(label);
        // A name that fits is shown whole; otherwise the shown text ends in U+2026, the horizontal
        // ellipsis.
        if (whole) {
            QCOMPARE(label->shownText(), name);
        } else {
            QVERIFY2(label->shownText().endsWith(QChar(0x2026)), qPrintable(label->shownText()));
        }
    }

    // ticked lists the boxes checked on opening, in table order; toggle lists the boxes clicked,
    // by their table names. Worked case: stored "1" ticks MANAGE_CHANNELS, and clicking that box
    // again sends "0".
    void rolePermissionsOnSave_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("ticked");  // after opening
        QTest::addColumn<QStringList>("toggle");  // boxes the owner clicks
        QTest::addColumn<QString>("sent");
        QTest::newRow("200 kept whole") << "200" << QStringList{"BAN_MEMBERS", "ADMINISTRATOR"} << QStringList()
                                        << "200";
        QTest::newRow("200 without administrator")
            << "200" << QStringList{"BAN_MEMBERS", "ADMINISTRATOR"} << QStringList{"ADMINISTRATOR"} << "136";
        QTest::newRow("all seven") << "0" << QStringList()
                                   << QStringList{"MANAGE_CHANNELS", "MANAGE_ROLES",     "KICK_MEMBERS", "BAN_MEMBERS",
                                                  "MANAGE_MESSAGES", "MENTION_EVERYONE", "ADMINISTRATOR"}
                                   << "127";
        QTest::newRow("none") << "1" << QStringList{"MANAGE_CHANNELS"} << QStringList{"MANAGE_CHANNELS"} << "0";
        QTest::newRow("negative is none") << "-8" << QStringList() << QStringList() << "0";
        QTest::newRow("unparsable is none") << "lots" << QStringList() << QStringList{"KICK_MEMBERS"} << "4";
    }
    void rolePermissionsOnSave() {
        QFETCH(QString, stored);
        QFETCH(QStringList, ticked);
        QFETCH(QStringList, toggle);
        QFETCH(QString, sent);
        Scene s;
        const QByteArray perms = stored.toUtf8();
        s.backend.roles = Json::array({roleJson("r9", "Team", 0, perms.constData())});
        s.reloadRoles();
        auto* roles = s.tab<RolesTab>(1);
        QTest::mouseClick(s.row(roles, "Team"), Qt::LeftButton);
        RoleEditor* e = roles->editor();
        QStringList shown;
        for (const RolePermissionEntry& entry : rolePermissionTable())
            if (e->permissionBox(entry.permission)->isChecked()) shown << QString::fromLatin1(entry.name);
        QCOMPARE(shown, ticked);
        // Each checkbox's object name is its permission's table name.
        for (const QString& name : toggle) e->findChild<QCheckBox*>(name)->click();
        e->nameField()->setText(QStringLiteral("  Team A "));
        e->saveButton()->click();
        // Waiting for the confirmation means the request has already been sent.
        QTRY_COMPARE(s.bottomMessage(), QStringLiteral("Role saved"));
        const Json body = s.sent("PATCH", "/servers/s1/roles/r9").at(0).json();
        QCOMPARE(body["permissions"], Json(sent.toStdString()));
        QCOMPARE(body["name"], Json("Team A"));
        // The body carries exactly three keys: the permissions, the trimmed name and the colour.
        QCOMPARE(body.size(), std::size_t(3));
    }

    // A reload rebuilds the rows but keeps the open editor object and its unsaved edits, and the
    // renamed row stays selected. Choosing another role and coming back builds the editor from the
    // stored role, so the unsaved rename and the KICK_MEMBERS tick are gone.
    void editsKeptAcrossReloadDiscardedOnReselection() {
        Scene s;
        auto* roles = s.tab<RolesTab>(1);
        QTest::mouseClick(s.row(roles, "Mods"), Qt::LeftButton);
        RoleEditor* first = roles->editor();
        first->nameField()->setText(QStringLiteral("Moderators"));
        first->findChild<QCheckBox*>(QStringLiteral("KICK_MEMBERS"))->click();
        // Another client renames the role; the reload rebuilds the list but keeps the editor and its edits.
        s.backend.roles[0]["name"] = "Mods (renamed)";
        s.reloadRoles();
        // Same pointer: the editor was not replaced.
        QCOMPARE(roles->editor(), first);
        QCOMPARE(first->nameField()->text(), QStringLiteral("Moderators"));
        QVERIFY(first->permissionBox(RolePermission::KICK_MEMBERS)->isChecked());
        QTRY_COMPARE(names(roles), (QStringList{"Mods (renamed)", "Crew"}));
        QVERIFY(s.row(roles, "Mods (renamed)")->property("selected").toBool());
        // Selecting another role and this one again shows it as stored.
        QTest::mouseClick(s.row(roles, "Crew"), Qt::LeftButton);
        QCOMPARE(roles->editor()->nameField()->text(), QStringLiteral("Crew"));
        QTest::mouseClick(s.row(roles, "Mods (renamed)"), Qt::LeftButton);
        QCOMPARE(roles->editor()->nameField()->text(), QStringLiteral("Mods (renamed)"));
        QVERIFY(!roles->editor()->permissionBox(RolePermission::KICK_MEMBERS)->isChecked());
    }

    // New Role sends the default name with colour 10070715 (0x99AABB, no alpha byte), selects the
    // created role and shows it opaque. Saving without changes sends the colour back as stored,
    // not in its opaque form.
    void newRoleIsSelectedAndVisible() {
        Scene s;
        auto* roles = s.tab<RolesTab>(1);
        QCOMPARE(roles->hint()->text(), QStringLiteral("Select a role or create a new one"));
        roles->newRoleButton()->click();
        QTRY_VERIFY(roles->editor());
        QCOMPARE(s.sent("POST", "/servers/s1/roles").at(0).json(), (Json{{"name", "nowa-rola"}, {"color", 10070715}}));
        QCOMPARE(roles->selectedRole()->name, QStringLiteral("nowa-rola"));
        QCOMPARE(s.row(roles, "nowa-rola")->dotColor().rgba(), 0xFF99AABBu);
        QCOMPARE(roles->editor()->colorField()->value().rgba(), 0xFF99AABBu);
        roles->editor()->saveButton()->click();
        QTRY_COMPARE(s.bottomMessage(), QStringLiteral("Role saved"));
        // The created role's id comes from the backend's counter, so the path is built from the
        // selection rather than written out.
        const QByteArray path = "/servers/s1/roles/" + roles->selectedRole()->id.toUtf8();
        QCOMPARE(s.sent("PATCH", path).at(0).json()["color"], Json(10070715));
    }

    // Deleting the selected role clears the selection, removes the editor, shows the hint again
    // and drops the row.
    void deleteRoleClearsSelection() {
        Scene s;
        auto* roles = s.tab<RolesTab>(1);
        QTest::mouseClick(s.row(roles, "Crew"), Qt::LeftButton);
        roles->editor()->deleteButton()->click();
        QTRY_VERIFY(!roles->selectedRole());
        QVERIFY(!roles->editor());
        QVERIFY(roles->hint()->isVisibleTo(roles));
        QCOMPARE(names(roles), QStringList{"Mods"});
    }

    // clicks toggles the boxes in turn, and the saved list follows the order of ticking: r1, then
    // r2 unticked and ticked again, so r2 moves after r1. A member sent without roleIds opens with
    // nothing ticked and with the extra line about unknown roles.
    void assignRolesTicks_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QStringList>("preTicked");
        QTest::addColumn<bool>("unknownLine");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("held role pre-ticked, kept")
            << "u2" << QStringList{"r2"} << false << QStringList() << QStringList{"r2"};
        QTest::newRow("tick order, re-ticked moves last")
            << "u2" << QStringList{"r2"} << false << QStringList{"r1", "r2", "r2"} << QStringList{"r1", "r2"};
        QTest::newRow("unticking all sends an empty list")
            << "u2" << QStringList{"r2"} << false << QStringList{"r2"} << QStringList();
        QTest::newRow("no list from the service: unticked, with the line")
            << "u3" << QStringList() << true << QStringList{"r2", "r1"} << QStringList{"r2", "r1"};
    }
    void assignRolesTicks() {
        QFETCH(QString, member);
        QFETCH(QStringList, preTicked);
        QFETCH(bool, unknownLine);
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, sent);
        Scene s;
        // u3 is added without a roleIds key, then the members are refreshed so the tab lists it.
        s.backend.members.push_back(memberJson("u3", "cid", std::nullopt));
        awaitTask(s.f.state.refreshMembers(QStringLiteral("s1")));
        auto* members = s.tab<MembersTab>(2);
        MemberCard* card = nullptr;
        for (MemberCard* c : members->cards())
            if (c->member().userId == member) card = c;
        QVERIFY(card);
        card->assignButton()->click();
        auto* dialog = qobject_cast<AssignRolesDialog*>(s.dialog());
        QVERIFY(dialog);
        QStringList ticked;
        for (QCheckBox* b : dialog->boxes())
            if (b->isChecked()) ticked << b->property("roleId").toString();
        QCOMPARE(ticked, preTicked);
        // The unknown-roles line exists only for a member whose roles were not sent.
        QCOMPARE(dialog->unknownRolesLine() != nullptr, unknownLine);
        for (const QString& id : clicks) dialog->box(id)->click();
        const QByteArray path = "/servers/s1/members/" + member.toUtf8() + "/roles";
        dialog->saveButton()->click();
        QTRY_COMPARE(s.f.service.requestsTo("PUT", path).size(), std::size_t(1));
        // A successful save closes the dialog.
        QTRY_VERIFY(!s.dialog());
        Json ids = Json::array();
        for (const QString& id : sent) ids.push_back(id.toStdString());
        // An empty choice still sends roleIds, as an empty array.
        QCOMPARE(s.sent("PUT", path).at(0).json(), (Json{{"roleIds", ids}}));
    }

    // A refused save leaves the same dialog open with the user's tick still in place.
    void failedRoleAssignmentKeepsTheDialog() {
        Scene s;
        s.backend.failing.insert(QStringLiteral("PUT /servers/s1/members/u2/roles"),
                                 Reply::error(403, QStringLiteral("missing_permission")));
        auto* members = s.tab<MembersTab>(2);
        // Card 1 is bob, who holds r2.
        members->cards().at(1)->assignButton()->click();
        auto* dialog = qobject_cast<AssignRolesDialog*>(s.dialog());
        dialog->box(QStringLiteral("r1"))->click();
        dialog->saveButton()->click();
        QTRY_COMPARE(s.sent("PUT", "/servers/s1/members/u2/roles").size(), std::size_t(1));
        QTest::qWait(30);
        QCOMPARE(s.dialog(), dialog);
        QVERIFY(dialog->box(QStringLiteral("r1"))->isChecked());
    }

    // Kicking removes only that card. The owner's card is still the same object afterwards, so the
    // list is not rebuilt.
    void kickRemovesTheCardInPlace() {
        Scene s;
        auto* members = s.tab<MembersTab>(2);
        MemberCard* ownCard = members->cards().at(0);
        QCOMPARE(ownCard->title()->text(), QStringLiteral("olga"));
        QCOMPARE(members->cards().at(1)->subtitle()->text(), QStringLiteral("bob#0001"));
        QCOMPARE(members->cards().at(1)->kickButton()->toolTip(), QStringLiteral("Kick"));
        // The icon font's remove-person glyph ("person_remove"), not the plain outline ("person_outline").
        const QIcon kick = members->cards().at(1)->kickButton()->icon();
        // The font check comes first, so a missing icon font fails here rather than as a glyph
        // mismatch. At 22 px the kick icon must be close to the wanted glyph and clearly unlike
        // the other one.
        QVERIFY(glyph_match::inFont(0xef66));
        QVERIFY2(glyph_match::difference(kick, 0xef66, 22) < 0.1,
                 qPrintable(QString::number(glyph_match::difference(kick, 0xef66, 22))));
        QVERIFY(glyph_match::difference(kick, 0xe7ff, 22) > 0.3);
        members->cards().at(1)->kickButton()->click();
        QTRY_COMPARE(members->cards().size(), std::size_t(1));
        QCOMPARE(members->cards().at(0), ownCard);
        QCOMPARE(s.sent("DELETE", "/servers/s1/members/u2").size(), std::size_t(1));
    }

    // expiry and limit are combo indices, -1 for the defaults. The defaults send 24 hours and no
    // use limit. Expiry index 0 is 1 hour, 2 is 168 hours (7 days) and 3 is never. Use-limit index
    // 0 is no limit, 1 is one use and 3 is 100.
    void createInviteBody_data() {
        QTest::addColumn<int>("expiry");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("preset") << -1 << -1 << QByteArray(R"({"maxUses":null,"expiresInHours":24})");
        QTest::newRow("never, unlimited") << 3 << 0 << QByteArray(R"({"maxUses":null,"expiresInHours":null})");
        QTest::newRow("1 hour, 100 uses") << 0 << 3 << QByteArray(R"({"maxUses":100,"expiresInHours":1})");
        QTest::newRow("7 days, 1 use") << 2 << 1 << QByteArray(R"({"maxUses":1,"expiresInHours":168})");
    }
    void createInviteBody() {
        QFETCH(int, expiry);
        QFETCH(int, limit);
        QFETCH(QByteArray, body);
        Scene s;
        auto* invites = s.tab<InvitesTab>(3);
        // Waits for the invite list to load before checking the empty-state label.
        QTRY_VERIFY(invites->invites().has_value());
        QVERIFY(invites->emptyLabel()->isVisibleTo(invites));
        QCOMPARE(invites->emptyLabel()->text(), QStringLiteral("No active invites."));
        invites->createButton()->click();
        auto* dialog = qobject_cast<CreateInviteDialog*>(s.dialog());
        QVERIFY(dialog);
        if (expiry >= 0) dialog->expiryField()->setCurrentIndex(expiry);
        if (limit >= 0) dialog->useLimitField()->setCurrentIndex(limit);
        dialog->createButton()->click();
        // creating turns on and the button is disabled at once, before the reply comes back.
        QVERIFY(invites->creating());
        QVERIFY(!invites->createButton()->isEnabled());
        QTRY_COMPARE(invites->cards().size(), std::size_t(1));
        QTRY_VERIFY(!invites->creating());
        // The body is compared as serialized text, so key order and the spelling of null both
        // count.
        QCOMPARE(json::serialize(s.sent("POST", "/servers/s1/invites").at(0).json()), body);
    }

    // Each error line ends with what the service said, never with the status and the path.
    void errorLinesCarryTheServiceReason_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("shown");
        // One reply carries a reason text, which is shown in place of its error code; the other
        // carries only the code, which is then shown.
        const Reply reasoned =
            Reply::json(400, Json{{"error", "bad_image"}, {"reason", "The picture is not an image"}});
        const Reply coded = Reply::error(403, QStringLiteral("missing_permission"));
        QTest::newRow("icon, reason") << "POST /servers/s1/icon" << reasoned
                                      << "Couldn't upload icon: The picture is not an image";
        QTest::newRow("icon, code") << "POST /servers/s1/icon" << coded << "Couldn't upload icon: missing_permission";
        QTest::newRow("invites, reason") << "GET /servers/s1/invites" << reasoned
                                         << "Couldn't load invites: The picture is not an image";
        QTest::newRow("invites, code") << "GET /servers/s1/invites" << coded
                                       << "Couldn't load invites: missing_permission";
        QTest::newRow("new invite, code")
            << "POST /servers/s1/invites" << coded << "Couldn't create invite: missing_permission";
    }
    void errorLinesCarryTheServiceReason() {
        QFETCH(QString, route);
        QFETCH(Reply, reply);
        QFETCH(QString, shown);
        Scene s;
        s.backend.failing.insert(route, reply);
        std::optional<QString> error;
        // Icon failures come through the picker. Invite loads fail when the tab opens, and
        // creation is driven by awaiting _create directly.
        if (route.endsWith(u"/icon")) {
            s.picker->answers.push_back(PickedFile{QByteArray(100, 'x'), QStringLiteral("icon.png")});
            auto* general = qobject_cast<GeneralTab*>(s.screen->currentTab());
            general->changeIconButton()->click();
            QTRY_VERIFY(general->error().has_value());
            error = general->error();
        } else {
            auto* invites = s.tab<InvitesTab>(3);
            if (route.startsWith(u"POST")) awaitTask(invites->_create({}));
            QTRY_VERIFY(invites->error().has_value());
            error = invites->error();
        }
        QCOMPARE(*error, shown);
    }

    // Cancelling the dialog sends nothing and leaves creating off.
    void cancelledInviteDialogSendsNothing() {
        Scene s;
        auto* invites = s.tab<InvitesTab>(3);
        invites->createButton()->click();
        qobject_cast<CreateInviteDialog*>(s.dialog())->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        QTest::qWait(30);
        QVERIFY(s.sent("POST", "/servers/s1/invites").empty());
        QVERIFY(!invites->creating());
    }

    // The line shows the load failure, and the spinner stays because no invite list arrived. A
    // failed creation replaces the text while the list stays unknown. A later success adds a card
    // and hides the spinner, but keeps the creation error until the tab is opened again.
    void errorLinesAreSticky() {
        Scene s;
        s.backend.failing.insert(QStringLiteral("GET /servers/s1/invites"), Reply::error(500, QStringLiteral("down")));
        auto* invites = s.tab<InvitesTab>(3);
        QTRY_VERIFY(invites->error().has_value());
        const QString loadError = *invites->error();
        QVERIFY2(loadError.startsWith(QStringLiteral("Couldn't load invites: ")), qPrintable(loadError));
        // The text must go on past the prefix, so it carries some reason.
        QVERIFY2(loadError.size() > QStringLiteral("Couldn't load invites: ").size(), qPrintable(loadError));
        QCOMPARE(invites->errorLabel()->text(), loadError);
        QVERIFY(invites->spinner()->isVisibleTo(invites));
        // A failed creation replaces the line; a later success lists the invite and leaves the line.
        s.backend.failing.clear();
        s.backend.failing.insert(QStringLiteral("POST /servers/s1/invites"), Reply::error(403, QStringLiteral("no")));
        // Awaited, so the error is already set and no wait is needed.
        awaitTask(invites->_create({}));
        const QString createError = *invites->error();
        QVERIFY2(createError.startsWith(QStringLiteral("Couldn't create invite: ")), qPrintable(createError));
        QVERIFY(createError != loadError);
        QVERIFY(!invites->invites());
        s.backend.failing.clear();
        awaitTask(invites->_create({}));
        QCOMPARE(invites->cards().size(), std::size_t(1));
        QVERIFY(!invites->spinner()->isVisibleTo(invites));
        QCOMPARE(invites->error(), std::optional<QString>(createError));
        QCOMPARE(invites->errorLabel()->text(), createError);
        QVERIFY(invites->errorLabel()->isVisibleTo(invites));
        // Opened again, the tab starts without the line.
        s.tab<MembersTab>(2);
        invites = s.tab<InvitesTab>(3);
        QTRY_VERIFY(invites->invites().has_value());
        QVERIFY(!invites->error());
    }

    // The first invite is used up, 3 of 3, so its line ends in Exhausted. Copy puts the code, not
    // the id, on the clipboard and shows a bottom message. Revoke sends DELETE /invites/i7 and
    // removes only that card; the second card stays the same object.
    void revokeSendsTheIdAndCopyCopiesTheCode() {
        Scene s;
        s.backend.invites = Json::array(
            {Json{{"id", "i7"}, {"code", "JoinUs"}, {"uses", 3}, {"maxUses", 3}, {"expiresAt", nullptr}},
             Json{{"id", "i8"}, {"code", "Other"}, {"uses", 0}, {"maxUses", nullptr}, {"expiresAt", nullptr}}});
        auto* invites = s.tab<InvitesTab>(3);
        QTRY_COMPARE(invites->cards().size(), std::size_t(2));
        InviteCard* first = invites->cards().at(0);
        InviteCard* second = invites->cards().at(1);
        QCOMPARE(first->code()->text(), QStringLiteral("JoinUs"));
        QCOMPARE(first->line()->text(), QStringLiteral("Used: 3/3 · Never expires · Exhausted"));
        first->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("JoinUs"));
        QCOMPARE(s.bottomMessage(), QStringLiteral("Invite code copied"));
        first->revokeButton()->click();
        QTRY_COMPARE(invites->cards().size(), std::size_t(1));
        QCOMPARE(s.sent("DELETE", "/invites/i7").size(), std::size_t(1));
        QCOMPARE(invites->cards().at(0), second);
    }

    // The Members tab names people as the other lists do: a right-to-left name stays beside its avatar, hidden
    // characters are dropped, and look-alikes show their tags.
    void membersTabShowsNamesAsEveryList() {
        // Built without Scene: the members go straight into the state and the tab is shown on its
        // own, so no request is involved.
        ScreenFixture f;
        f.state.currentUser = user("owner");
        const QString fsi = QStringLiteral("\u2068"), pdi = QStringLiteral("\u2069");
        std::vector<ServerMember> members;
        for (const auto& [id, name, tag] : {std::tuple{"u1", "\u05D1\u05D5\u05D1", "1234"},
                                            {"u2", "bob", "0002"},
                                            {"u3", "b\u043Eb", "0003"},
                                            {"u4", "\u202Eamy\u200B", "0004"}})
            members.push_back(ServerMember::fromJson(Json{{"userId", id}, {"username", name}, {"tag", tag}}));
        f.state.membersByServer[QStringLiteral("s1")] = members;
        const ServerModel server = ServerModel::fromJson(Json{
            {"id", "s1"}, {"name", "Camp"}, {"iconUrl", nullptr}, {"ownerId", "owner"}, {"channels", Json::array()}});
        auto* tab = f.show(new MembersTab(f.context, server, true));
        QCOMPARE(tab->cards().size(), std::size_t(4));
        // A right-to-left name is wrapped in FSI and PDI (U+2068, U+2069) so its direction stays
        // inside; in the subtitle the tag follows after the isolate.
        const QStringList titles{fsi + QStringLiteral("\u05D1\u05D5\u05D1") + pdi, QStringLiteral("bob#0002"),
                                 QStringLiteral("b\u043Eb#0003"), QStringLiteral("amy")};
        const QStringList subtitles{fsi + QStringLiteral("\u05D1\u05D5\u05D1") + pdi + QStringLiteral("#1234"),
                                    QStringLiteral("bob#0002"), QStringLiteral("b\u043Eb#0003"),
                                    QStringLiteral("amy#0004")};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(tab->cards().at(std::size_t(i))->title()->text(), titles[i]);
            QCOMPARE(tab->cards().at(std::size_t(i))->subtitle()->text(), subtitles[i]);
        }
    }

    // The route puts the page for the given server on top of the root, at depth 2.
    void sidebarOpensThePage() {
        ScreenFixture f;
        f.state.currentUser = user("owner");
        f.show(new QWidget);
        const ServerModel server = ServerModel::fromJson(Json{
            {"id", "s1"}, {"name", "Camp"}, {"iconUrl", nullptr}, {"ownerId", "owner"}, {"channels", Json::array()}});
        f.context.routes.openServerSettings(f.navigator->rootPage(), f.context, server);
        QCOMPARE(f.navigator->depth(), 2);
        auto* page = qobject_cast<ServerSettingsScreen*>(f.navigator->top());
        QVERIFY(page);
        QCOMPARE(page->server().id, QStringLiteral("s1"));
    }

    // Grabs each tab and dialog at 1280×720 into named images, closing each dialog before moving
    // to the next tab. The invite's expiry has microseconds, so its line shows six fraction
    // digits.
    void everyTabAt1280x720() {
        Scene s;
        s.backend.invites = Json::array({Json{{"id", "i1"},
                                              {"code", "Xy7Kp2Qa"},
                                              {"uses", 2},
                                              {"maxUses", 10},
                                              {"expiresAt", "2030-01-01T12:00:00.123456Z"}}});
        s.f.window.resize(1280, 720);
        s.f.grab(nullptr, QStringLiteral("server-general.png"));
        auto* roles = s.tab<RolesTab>(1);
        QTest::mouseClick(s.row(roles, "Mods"), Qt::LeftButton);
        s.f.grab(nullptr, QStringLiteral("server-roles.png"));
        s.tab<MembersTab>(2);
        s.f.grab(nullptr, QStringLiteral("server-members.png"));
        auto* members = qobject_cast<MembersTab*>(s.screen->currentTab());
        members->cards().at(1)->assignButton()->click();
        s.f.grab(nullptr, QStringLiteral("server-assign-roles.png"));
        OverlayHost::of(s.screen)->closeTop();
        auto* invites = s.tab<InvitesTab>(3);
        QTRY_COMPARE(invites->cards().size(), std::size_t(1));
        s.f.grab(nullptr, QStringLiteral("server-invites.png"));
        invites->createButton()->click();
        s.f.grab(nullptr, QStringLiteral("server-new-invite.png"));
        OverlayHost::of(s.screen)->closeTop();
        s.tab<GeneralTab>(0)->deleteButton()->click();
        s.f.grab(nullptr, QStringLiteral("server-delete.png"));
        OverlayHost::of(s.screen)->closeTop();
        // Nothing of the page may lie outside the window at this size.
        QVERIFY(s.screen->minimumSizeHint().width() <= 1280);
        QVERIFY(s.screen->minimumSizeHint().height() <= 720);
    }
};

// Runs with a full application, since these tests use widgets and the clipboard.
QTEST_MAIN(TestServerSettings)
#include "test_server_settings.moc"
