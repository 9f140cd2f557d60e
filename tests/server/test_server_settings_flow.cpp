// The server settings page through the stateful reference service: the owner creates an invite that a second user
// joins with, creates a role and gives it to that member, whose name then shows the role's colour in the member
// lists, and revokes the invite, after which its code no longer works.

#include "core/codec.h"
#include "core/memory_secure_store.h"
#include "core/preferences.h"
#include "core/secure_storage.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "reference/reference_service.h"
#include "screens/app_context.h"
#include "screens/server/invites_tab.h"
#include "screens/server/members_tab.h"
#include "screens/server/roles_tab.h"
#include "screens/server/server_settings_screen.h"
#include "screens/sidebars/member_list_model.h"
#include "screens/sidebars/person_row_delegate.h"
#include "state/app_state.h"
#include "support/await_task.h"
#include "theme/rest_theme_account_api.h"
#include "theme/theme_provider.h"
#include "widgets/bottom_message.h"
#include "widgets/color_picker_field.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRandomGenerator>
#include <QToolButton>
#include <QVBoxLayout>

#include "support/qt_test.h"

namespace {

// A plain HTTP client for the second user, who needs no encryption here.
struct RawClient {
    // base is the REST root that every call appends its path to. token starts empty, so requests
    // go without authorization until registerUser stores one.
    explicit RawClient(QString restBase) : base(std::move(restBase)) {}
    QNetworkAccessManager http;
    QString base;
    QString token;

    // Sends any HTTP method with a serialized JSON body, or no body when body is null. It returns
    // the status code and the parsed reply, or a null Json when the reply has no bytes.
    std::pair<int, Json> call(const QByteArray& method, const QString& path, const Json& body = nullptr) {
        QNetworkRequest request(QUrl(base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // The register call itself goes out without this header, because token is only filled
        // after a successful registration.
        if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply =
            http.sendCustomRequest(request, method, body.is_null() ? QByteArray() : json::serialize(body));
        // Spinning the event loop in 5 ms steps instead of blocking lets the in-process reference
        // service, which runs on this same thread, answer. The wait gives up after 10 seconds, and
        // an unfinished reply then reads status 0 from its unset attribute.
        QElapsedTimer waited;
        waited.start();
        while (!reply->isFinished() && waited.elapsed() < 10000) QTest::qWait(5);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray bytes = reply->readAll();
        // The bytes are already read, so the reply is released on a later event-loop pass rather
        // than deleted inside call.
        reply->deleteLater();
        return {status, bytes.isEmpty() ? Json() : json::parse(bytes)};
    }

    // Fills size bytes with random values, then forces the first byte to 5.
    static QByteArray key(int size) {
        QByteArray k(size, '\0');
        for (auto& c : k) c = char(QRandomGenerator::global()->bounded(256));
        k[0] = 5;
        return k;
    }
    // Builds the device record that registration requires. It holds fresh random 33, 33 and 64
    // byte keys in base64 and an empty one-time pre-key list, so each registered user gets
    // distinct keys.
    static Json device() {
        return Json{{"name", "Windows Desktop"},
                    {"platform", "windows"},
                    {"registrationId", 77},
                    {"identityKeyPublic", codec::toBase64(key(33)).toStdString()},
                    {"signedPreKeyId", 1},
                    {"signedPreKeyPublic", codec::toBase64(key(33)).toStdString()},
                    {"signedPreKeySignature", codec::toBase64(key(64)).toStdString()},
                    {"oneTimePreKeys", Json::array()}};
    }
    // Registers with a fixed password, and only status 201 counts as success. On success it keeps
    // the access token for later calls and returns the user id. Any other status returns an empty
    // string, which the test checks with isEmpty.
    QString registerUser(const QString& name) {
        auto [status, body] =
            call("POST", "/auth/register",
                 Json{{"username", name.toStdString()}, {"password", "password-123"}, {"device", device()}});
        if (status != 201) return {};
        token = json::toQString(body["accessToken"].get<std::string>());
        return json::toQString(body["user"]["id"].get<std::string>());
    }
};

}  // namespace

class TestServerSettingsFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The steps depend on their order: the invite exists before bob joins, the role exists before
    // it is assigned, and the use count is read before the invite is revoked.
    void ownerManagesRolesMembersAndInvites() {
        Preferences::useFile(QString());
        // Both storage backends are set before AppState and ThemeProvider are constructed below.
        SecureStorage::setBackend(std::make_shared<MemorySecureStore>());
        ReferenceService service;
        // listen must succeed before restBase and gatewayUrl are read for the state, the theme and
        // the raw clients.
        QVERIFY(service.listen());
        AppState state(service.restBase(), service.gatewayUrl(), Clock::system());
        ThemeProvider theme(std::make_unique<RestThemeAccountApi>(std::make_unique<ApiClient>(service.restBase())));
        LocaleProvider locale;
        AppContext context{state, theme, locale};
        QWidget window;
        window.resize(1280, 720);
        // The English scope makes the invite card text match the literal "Used: …/10 · Expires: "
        // prefixes checked later.
        window.setProperty(l10n::kScopeProperty, QStringLiteral("en"));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* navigator = new Navigator(new QWidget, &window);
        layout->addWidget(navigator);
        window.show();

        // The owner registers through AppState itself, so state.currentUser and state.api carry
        // the owner's session for every later request.
        awaitTask(state.registerUser(QStringLiteral("olga"), QStringLiteral("password-123")));
        QVERIFY(state.currentUser);
        auto created = state.api.createServer(QStringLiteral("Camp"));
        const ApiResponse server = awaitTask(std::move(created));
        const QString serverId = json::toQString(server.body["id"].get<std::string>());
        // A fresh service holds only the server created just above, so refreshing must yield
        // exactly one server.
        awaitTask(state.refreshServers());
        QCOMPARE(state.servers.size(), std::size_t(1));

        auto* page = new ServerSettingsScreen(context, state.servers.at(0));
        // The push result is detached rather than awaited, and the page loads its data on its own.
        detach(navigator->push(page));
        QVERIFY(page->isOwner());

        // An invite for a week with ten uses.
        page->tabButton(ServerSettingsScreen::Invites)->click();
        auto* invites = qobject_cast<InvitesTab*>(page->currentTab());
        // Waits for the tab's first load to finish, so the new invite is added to a loaded list.
        QTRY_VERIFY(invites->invites().has_value());
        invites->createButton()->click();
        auto* createDialog = qobject_cast<CreateInviteDialog*>(OverlayHost::of(page)->topContent());
        QVERIFY(createDialog);
        // Index 2 in both combos is the choice the card later reports as a limit of ten uses.
        createDialog->expiryField()->setCurrentIndex(2);
        createDialog->useLimitField()->setCurrentIndex(2);
        createDialog->createButton()->click();
        QTRY_COMPARE(invites->cards().size(), std::size_t(1));
        const QString code = invites->cards().at(0)->code()->text();
        QCOMPARE(code.size(), 8);
        QVERIFY(invites->cards().at(0)->line()->text().startsWith(QStringLiteral("Used: 0/10 · Expires: ")));

        // The second user joins with the code.
        RawClient bob(service.restBase());
        const QString bobId = bob.registerUser(QStringLiteral("bob"));
        QVERIFY(!bobId.isEmpty());
        // Bob joins with the code shown on the card, which proves that the displayed code is the
        // real one.
        QCOMPARE(bob.call("POST", "/invites/" + code + "/join").first, 200);

        // The member list follows the join (the gateway's member event reloads it).
        page->tabButton(ServerSettingsScreen::Members)->click();
        auto* members = qobject_cast<MembersTab*>(page->currentTab());
        // Two cards stand for the owner and bob. The longer timeout allows for the gateway member
        // event that reloads the list.
        QTRY_COMPARE_WITH_TIMEOUT(members->cards().size(), std::size_t(2), 10000);

        // A new role, renamed and painted.
        page->tabButton(ServerSettingsScreen::Roles)->click();
        auto* roles = qobject_cast<RolesTab*>(page->currentTab());
        roles->newRoleButton()->click();
        // The editor appears only once the new role has been created on the service.
        QTRY_VERIFY_WITH_TIMEOUT(roles->editor(), 10000);
        RoleEditor* editor = roles->editor();
        editor->nameField()->setText(QStringLiteral("Mods"));
        // The first preset swatch is picked, so both the role dot and the member name can be
        // compared with kPresets[0].
        QTest::mouseClick(editor->colorField()->swatches().at(0), Qt::LeftButton);
        // The permission checkbox is found by its object name. With only this box ticked, the
        // stored permission set reads as "4" in decimal below.
        editor->findChild<QCheckBox*>(QStringLiteral("KICK_MEMBERS"))->click();
        editor->saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(roles->rows().size() == 1 && roles->rows().at(0)->name() == u"Mods", 10000);
        QCOMPARE(roles->rows().at(0)->dotColor().rgba(), ColorPickerField::kPresets[0]);
        // After saving, the selected role is the new one, and its id is used to find its checkbox
        // in the assign dialog.
        const QString roleId = roles->selectedRole()->id;
        QCOMPARE(state.rolesByServer[serverId].at(0).permissions.toDecimal(), QStringLiteral("4"));

        // Given to the member.
        page->tabButton(ServerSettingsScreen::Members)->click();
        members = qobject_cast<MembersTab*>(page->currentTab());
        // Bob's card is found by user id, not by position, so card order does not matter.
        MemberCard* bobCard = nullptr;
        for (MemberCard* card : members->cards())
            if (card->member().userId == bobId) bobCard = card;
        QVERIFY(bobCard);
        bobCard->assignButton()->click();
        auto* assign = qobject_cast<AssignRolesDialog*>(OverlayHost::of(page)->topContent());
        QVERIFY(assign);
        QVERIFY(!assign->unknownRolesLine());
        QVERIFY(!assign->box(roleId)->isChecked());
        assign->box(roleId)->click();
        assign->saveButton()->click();
        // The dialog closes only when saving succeeds, so an empty overlay means the assignment
        // reached the service.
        QTRY_VERIFY_WITH_TIMEOUT(!OverlayHost::of(page)->topContent(), 10000);
        QTRY_COMPARE(bobCard->title()->property("nameColor").value<QColor>().rgba(), ColorPickerField::kPresets[0]);
        // The entry at index 1 is taken as bob, who joined after the owner. It must list exactly
        // the new role.
        const ServerMember& held = state.membersByServer[serverId].at(1);
        QCOMPARE(held.roleIds.value_or(QStringList()), QStringList{roleId});
        // The sidebar's member list draws the name in the role's colour too.
        MemberListModel list;
        // The sidebar model is built from the state's stored members, apart from the settings
        // page, so this checks that the colour comes from the data.
        list.setMembers(state.membersByServer[serverId], lookupL(QStringLiteral("en")));
        bool painted = false;
        for (int row = 0; row < list.rowCount(); ++row) {
            // memberAt can return null, so rows that carry no member are skipped.
            const ServerMember* m = list.memberAt(row);
            if (m && m->userId == bobId)
                painted = list.data(list.index(row), person_row::TitleColorRole).value<QColor>().rgba() ==
                          ColorPickerField::kPresets[0];
        }
        QVERIFY(painted);
        // Opened again, the dialog shows the role the member holds.
        bobCard->assignButton()->click();
        assign = qobject_cast<AssignRolesDialog*>(OverlayHost::of(page)->topContent());
        QVERIFY(assign->box(roleId)->isChecked());
        // Closes the reopened dialog without saving, so bob's roles stay unchanged.
        OverlayHost::of(page)->closeTop();

        // The invite counts its use; revoked, it is gone and its code no longer works.
        page->tabButton(ServerSettingsScreen::Invites)->click();
        invites = qobject_cast<InvitesTab*>(page->currentTab());
        QTRY_COMPARE(invites->cards().size(), std::size_t(1));
        // The use count went from 0 to 1 through bob's join.
        QVERIFY(invites->cards().at(0)->line()->text().startsWith(QStringLiteral("Used: 1/10 · Expires: ")));
        invites->cards().at(0)->revokeButton()->click();
        // Revoking must both remove the card and show the empty-list label.
        QTRY_VERIFY_WITH_TIMEOUT(invites->cards().empty() && invites->emptyLabel()->isVisibleTo(invites), 10000);
        // A fresh user is needed because bob is already a member. A 404 for cid shows that the
        // revoked code is gone.
        RawClient cid(service.restBase());
        QVERIFY(!cid.registerUser(QStringLiteral("cid")).isEmpty());
        QCOMPARE(cid.call("POST", "/invites/" + code + "/join").first, 404);
        // The theme is disposed while the state and service it talks to are still alive.
        theme.dispose();
    }
};

// QTEST_MAIN supplies main with a QApplication, and the moc include provides the Q_OBJECT code for
// this class.
QTEST_MAIN(TestServerSettingsFlow)
#include "test_server_settings_flow.moc"
