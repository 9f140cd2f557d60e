/*
 * Tests the home screen's dialogs (creating or joining a server, creating a channel, setting a
 * custom status) in a ScreenFixture whose service answers from scripted replies. Each dialog's
 * static open starts a QCoro task and puts the dialog on the anchor widget's OverlayHost, where
 * the test finds it as the top content. The test drives it with clicks and keys, then awaits the
 * task for the dialog's result. Afterwards it checks the requests the fixture's service recorded,
 * the widgets' state and, for the rail's add tile, the home shell's selection. Most tests are
 * data-driven: a slot named with "_data" supplies the rows its twin fetches.
 */
#include "home/home_fixture.h"
#include "screens/home/custom_status_dialog.h"
#include "screens/home/dialogs/create_channel_dialog.h"
#include "screens/home/dialogs/create_or_join_server_dialog.h"
#include "screens/home/home_shell.h"
#include "screens/home/rail_icon.h"
#include "screens/home/server_rail.h"
#include "screens/home/tactical_tab.h"
#include "screens/home/tactical_top_bar.h"
#include "support/await_task.h"
#include "support/field_caption_of.h"
#include "widgets/fixed_file_picker.h"
#include "widgets/form_dialog.h"
#include "widgets/overlay_host.h"
#include "widgets/progress_spinner.h"

#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include "support/qt_test.h"

using namespace home_test;
using scripted::Reply;

// QTest columns and QFETCH can carry std::optional<QString> only once it is a registered metatype,
// which the server and channel result columns need.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Builds a JSON object from name/value pairs in the order given; because each pair is assigned
// through operator[], a repeated name keeps its last value.
Json object(std::initializer_list<std::pair<const char*, Json>> members) {
    Json o = Json::object();
    for (const auto& [k, v] : members) o[k] = v;
    return o;
}

// Encodes a 4×4 green image as PNG in memory; uploads are compared with the bytes of a fresh call,
// so every call is expected to produce the same bytes.
QByteArray pngBytes() {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Members initialize in declaration order, and the order is load-bearing: the fixture exists, the
// anchor is shown, open() starts the task and places the dialog, and only then can `dialog` be
// fetched from the anchor's overlay host. If `dialog` were declared before `task`, it would be
// read before anything is shown.
struct ServerDialog {
    ScreenFixture f;
    QWidget* anchor = f.show(new QWidget);
    QCoro::Task<std::optional<QString>> task = CreateOrJoinServerDialog::open(f.context, anchor);
    CreateOrJoinServerDialog* dialog = qobject_cast<CreateOrJoinServerDialog*>(OverlayHost::of(anchor)->topContent());
    // True while exactly one overlay is on the anchor, that is, while the dialog has not closed.
    bool open() const { return OverlayHost::of(anchor)->count() == 1; }
};

// As with ServerDialog, `task` is declared before `dialog`, so the initializer list opens the
// dialog before looking it up; the categories and initial parent go straight to open().
struct ChannelDialog {
    ScreenFixture f;
    QWidget* anchor = f.show(new QWidget);
    QCoro::Task<std::optional<NewChannelRequest>> task;
    CreateChannelDialog* dialog = nullptr;
    ChannelDialog(std::vector<ChannelModel> categories, std::optional<QString> initial)
        : task(CreateChannelDialog::open(f.context, anchor, std::move(categories), std::move(initial))),
          dialog(qobject_cast<CreateChannelDialog*>(OverlayHost::of(anchor)->topContent())) {}
};

// Two categories of server "s1", named "k1-name" and "k2-name" by channel(); in the category
// drop-down they sit after "None", so index 1 is k1 and index 2 is k2.
std::vector<ChannelModel> twoCategories() {
    return {channel(QStringLiteral("k1:CATEGORY"), QStringLiteral("s1")),
            channel(QStringLiteral("k2:CATEGORY"), QStringLiteral("s1"))};
}

}  // namespace

// Each private slot is one test; QTEST_MAIN runs them in declaration order, each with its own
// fixture.
class TestHomeDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One submission per row: what is sent, what the dialog shows and what it closes with.
    void serverSubmit_data() {
        // join picks the dialog's mode; typed is the text entered; path is the request expected
        // and where its scripted status and body are served; iconStatus 0 means no icon reply is
        // scripted and no upload is expected; error is the label text expected on failure; result
        // is what the task must return.
        QTest::addColumn<bool>("join");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("withIcon");
        QTest::addColumn<QByteArray>("path");  // empty: nothing is sent
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("replyBody");
        QTest::addColumn<int>("iconStatus");
        QTest::addColumn<QString>("error");
        QTest::addColumn<std::optional<QString>>("result");
        const auto none = std::optional<QString>();
        // The name is typed with spaces around it; the request body checked below must still be
        // {"name":"Nova"}.
        QTest::newRow("create") << false << "  Nova  " << false << QByteArray("/servers") << 201
                                << QByteArray(R"({"id":"s9"})") << 0 << "" << std::optional<QString>("s9");
        QTest::newRow("create with icon") << false << "Nova" << true << QByteArray("/servers") << 201
                                          << QByteArray(R"({"id":"s9"})") << 200 << "" << std::optional<QString>("s9");
        // A 413 for the icon does not undo the creation: the dialog still closes with the new
        // server's id.
        QTest::newRow("icon refused: the server exists")
            << false << "Nova" << true << QByteArray("/servers") << 201 << QByteArray(R"({"id":"s9"})") << 413 << ""
            << std::optional<QString>("s9");
        // Whitespace only is refused before any request, so no reply is scripted and none may be
        // sent.
        QTest::newRow("blank name") << false << "   " << false << QByteArray() << 0 << QByteArray() << 0
                                    << "Enter a server name" << none;
        // Here an icon is chosen but iconStatus is 0, so the test also shows that no upload
        // follows a failed creation.
        QTest::newRow("create refused") << false << "Nova" << true << QByteArray("/servers") << 500
                                        << QByteArray(R"({"error":"boom"})") << 0 << "Couldn't create server" << none;
        // A 201 whose body lacks "id" counts as a failure, with the same message as a refused
        // creation.
        QTest::newRow("create answer without id") << false << "Nova" << false << QByteArray("/servers") << 201
                                                  << QByteArray(R"({})") << 0 << "Couldn't create server" << none;
        QTest::newRow("join trims") << true << " abc " << false << QByteArray("/invites/abc/join") << 200
                                    << QByteArray(R"({"serverId":"s7"})") << 0 << "" << std::optional<QString>("s7");
        // The code is percent-encoded into one path segment: '/' becomes %2F and '?' becomes %3F,
        // so it can neither add a path level nor start a query.
        QTest::newRow("join code is one path segment")
            << true << "a/b?c" << false << QByteArray("/invites/a%2Fb%3Fc/join") << 200
            << QByteArray(R"({"serverId":"s7"})") << 0 << "" << std::optional<QString>("s7");
        QTest::newRow("blank code") << true << "  " << false << QByteArray() << 0 << QByteArray() << 0
                                    << "Enter an invite code" << none;
        // The service's error and reason are not shown; the user sees only the fixed join message.
        QTest::newRow("unknown code") << true << "zzz" << false << QByteArray("/invites/zzz/join") << 404
                                      << QByteArray(R"({"error":"invite_not_found","reason":"gone"})") << 0
                                      << "Couldn't join — check the invite code" << none;
        QTest::newRow("join answer without server")
            << true << "abc" << false << QByteArray("/invites/abc/join") << 200 << QByteArray(R"({"ok":true})") << 0
            << "Couldn't join — check the invite code" << none;
    }
    void serverSubmit() {
        QFETCH(bool, join);
        QFETCH(QString, typed);
        QFETCH(bool, withIcon);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, replyBody);
        QFETCH(int, iconStatus);
        QFETCH(QString, error);
        QFETCH(std::optional<QString>, result);
        // Building the struct opens the dialog, so it must happen before the replies below are
        // read, but nothing is sent until Return is pressed.
        ServerDialog d;
        QVERIFY(d.dialog);
        // A reply is scripted only when a request is expected; the empty-path rows check that
        // nothing at all was sent.
        if (!path.isEmpty()) {
            Reply reply;
            reply.status = status;
            reply.body = replyBody;
            d.f.service.reply("POST", path, reply);
        }
        // The upload path always uses "s9", the id every create row's reply gives.
        if (iconStatus) d.f.service.reply("POST", "/servers/s9/icon", Reply::json(iconStatus, Json::object()));
        if (withIcon) d.dialog->setIcon(pngBytes(), QStringLiteral("logo.png"));
        // The mode is switched before typing so that the text and the Return key go to the field
        // of the chosen mode.
        if (join) QTest::mouseClick(d.dialog->joinModeButton(), Qt::LeftButton);
        QLineEdit* input = join ? d.dialog->codeInput() : d.dialog->nameInput();
        input->setText(typed);
        QTest::keyClick(input, Qt::Key_Return);

        // On success the task ends with the server id. On a server-side failure the dialog stays
        // open, so the test waits until it is no longer busy instead of awaiting the task. Blank
        // rows need no wait, because their refusal is immediate.
        if (result) {
            QCOMPARE(awaitTask(std::move(d.task)), result);
        } else if (!path.isEmpty()) {
            QTRY_VERIFY(!d.dialog->busy());
            QVERIFY(d.open());
        }
        if (path.isEmpty()) {
            QVERIFY(d.f.service.requests().empty());
        } else {
            const auto sent = d.f.service.requestsTo("POST", path);
            QCOMPARE(sent.size(), std::size_t(1));
            // Only creation has a body to check; a join carries its code in the path alone.
            if (!join) QCOMPARE(json::serialize(sent.front().json()), QByteArray(R"({"name":"Nova"})"));
        }
        const auto uploads = d.f.service.requestsTo("POST", "/servers/s9/icon");
        // Exactly one upload when an icon reply was scripted, otherwise none.
        QCOMPARE(uploads.size(), std::size_t(iconStatus ? 1 : 0));
        if (!uploads.empty()) {
            // The icon goes as a single multipart part carrying the chosen file name and the PNG
            // bytes unchanged.
            QCOMPARE(uploads.front().parts.size(), std::size_t(1));
            QCOMPARE(uploads.front().parts.front().fileName, QByteArray("logo.png"));
            QCOMPARE(uploads.front().parts.front().body, pngBytes());
        }
        // A failure leaves the dialog usable: the message shown, the input untouched rather than
        // trimmed, and the primary button enabled again.
        if (!result) {
            QCOMPARE(d.dialog->errorLabel()->isVisible(), true);
            QCOMPARE(d.dialog->errorLabel()->text(), error);
            QCOMPARE(input->text(), typed);  // kept as typed
            QVERIFY(d.dialog->primaryButton()->isEnabled());
        }
    }

    // The fixed picker answers in turn: first a cancel, then a picked PNG. It replaces the global
    // picker for this test and is reset at the end.
    void iconComesFromTheFilePicker() {
        auto picker = std::make_shared<FixedFilePicker>();
        picker->answers.push_back(std::nullopt);  // a cancel changes nothing
        picker->answers.push_back(PickedFile{pngBytes(), QStringLiteral("pic.png")});
        FilePicker::setInstance(picker);
        ServerDialog d;
        d.dialog->iconButton()->click();
        // Lets the cancelled pick finish, so the check below shows that a cancel leaves no icon.
        QCoreApplication::processEvents();
        QVERIFY(!d.dialog->iconBytes());
        d.dialog->iconButton()->click();
        QTRY_VERIFY(d.dialog->iconBytes());
        QCOMPARE(*d.dialog->iconBytes(), pngBytes());
        // The last request to the picker must restrict it to these image extensions.
        QCOMPARE(picker->asked.back(), QStringList({"png", "jpg", "jpeg", "webp", "gif"}));
        FilePicker::setInstance(nullptr);
    }

    // The creation reply is delayed by 300 ms, so the busy state can be seen while the request is
    // pending.
    void busyWhileTheRequestRuns() {
        ServerDialog d;
        d.f.service.reply("POST", "/servers", Reply::json(201, object({{"id", "s9"}})).after(300));
        d.dialog->nameInput()->setText(QStringLiteral("Nova"));
        d.dialog->primaryButton()->click();
        QVERIFY(d.dialog->busy());
        QVERIFY(!d.dialog->primaryButton()->isEnabled());
        QVERIFY(d.dialog->spinner()->isVisible());
        // While busy, the button's label gives way to the spinner.
        QVERIFY(d.dialog->primaryButton()->text().isEmpty());
        d.f.grab(nullptr, QStringLiteral("server-dialog-busy.png"));
        // Enter in the input while the request runs does not create a second server.
        QTest::keyClick(d.dialog->nameInput(), Qt::Key_Return);
        // A single POST after two submissions shows that the second Return was ignored while busy.
        QCOMPARE(awaitTask(std::move(d.task)), std::optional<QString>(QStringLiteral("s9")));
        QCOMPARE(d.f.service.requestsTo("POST", "/servers").size(), std::size_t(1));
    }

    // The join reply is held back, so the cancel happens while the request is still outstanding.
    void cancelWhileBusyClosesWithoutAResult() {
        ServerDialog d;
        d.f.service.reply("POST", "/invites/abc/join", Reply::json(200, object({{"serverId", "s7"}})).heldBack());
        d.dialog->setJoinMode(true);
        d.dialog->codeInput()->setText(QStringLiteral("abc"));
        d.dialog->primaryButton()->click();
        d.dialog->cancelButton()->click();
        // A cancel closes the dialog with no result, even though the join may later succeed.
        QCOMPARE(awaitTask(std::move(d.task)), std::optional<QString>());
        // Polled, because the request may reach the scripted service only after the dialog has
        // closed.
        QTRY_COMPARE(d.f.service.requestsTo("POST", "/invites/abc/join").size(), std::size_t(1));
        // The late answer finds the dialog gone.
        QTRY_COMPARE(d.f.service.heldReplies(), 1);
        // Releasing the held reply delivers it with the dialog already destroyed; settleRequests
        // then confirms that the API client finished handling it.
        d.f.service.releaseHeld();
        QVERIFY(settleRequests(d.f.state.api));
    }

    // The dialog is gone when the creation answers: the icon chosen before still goes to the new server, from the
    // copy the request took, and nothing reads the destroyed dialog.
    void cancelDuringCreationTouchesNoDestroyedDialog() {
        // Creation answers after 200 ms, after the cancel below has closed the dialog.
        ServerDialog d;
        d.f.service.reply("POST", "/servers", Reply::json(201, object({{"id", "s9"}})).after(200));
        d.f.service.reply("POST", "/servers/s9/icon", Reply::json(200, Json::object()));
        d.dialog->setIcon(pngBytes(), QStringLiteral("logo.png"));
        d.dialog->nameInput()->setText(QStringLiteral("Nova"));
        d.dialog->primaryButton()->click();
        // A QPointer turns null once the dialog is deleted, so the test can see that it is gone
        // before the upload is made.
        QPointer<QWidget> dialog(d.dialog);
        d.dialog->cancelButton()->click();
        QCOMPARE(awaitTask(std::move(d.task)), std::optional<QString>());
        QTRY_VERIFY(!dialog);
        // The upload still happens after the dialog is gone, and it carries the icon bytes chosen
        // before the cancel.
        QTRY_COMPARE(d.f.service.requestsTo("POST", "/servers/s9/icon").size(), std::size_t(1));
        const auto uploads = d.f.service.requestsTo("POST", "/servers/s9/icon");
        QCOMPARE(uploads.front().parts.front().body, pngBytes());
    }

    // Shows what a mode switch clears and what it keeps.
    void switchingModesClearsTheErrorOnly() {
        ServerDialog d;
        d.dialog->setIcon(pngBytes(), QStringLiteral("i.png"));
        // An empty byte array does not replace the icon already set, as the later iconBytes check
        // shows.
        d.dialog->setIcon(QByteArray(), QStringLiteral("empty.png"));  // a file without bytes changes nothing
        // With no name, submitting only sets the error; this gives the mode switch an error to
        // clear.
        d.dialog->primaryButton()->click();
        QCOMPARE(d.dialog->error(), QStringLiteral("Enter a server name"));
        QCOMPARE(d.dialog->primaryButton()->text(), QStringLiteral("Create"));
        QTest::mouseClick(d.dialog->joinModeButton(), Qt::LeftButton);
        QVERIFY(d.dialog->joinMode());
        QVERIFY(!d.dialog->error());
        QVERIFY(!d.dialog->errorLabel()->isVisible());
        QCOMPARE(d.dialog->primaryButton()->text(), QStringLiteral("Join"));
        d.dialog->codeInput()->setText(QStringLiteral("abc"));
        d.f.grab(nullptr, QStringLiteral("server-dialog-join.png"));
        QTest::mouseClick(d.dialog->createModeButton(), Qt::LeftButton);
        // Returning to create mode keeps the join code as typed, keeps the icon and leaves the
        // width at its constant.
        QCOMPARE(d.dialog->codeInput()->text(), QStringLiteral("abc"));
        QCOMPARE(d.dialog->iconBytes(), std::optional<QByteArray>(pngBytes()));
        QCOMPARE(d.dialog->width(), CreateOrJoinServerDialog::kWidth);
        d.f.grab(nullptr, QStringLiteral("server-dialog-create.png"));
    }

    // The named fields keep their captions while they hold text; the caption goes with its mode's page only.
    void fieldCaptionsStayWhileTyping_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("caption");
        QTest::newRow("channel name") << "channelName"
                                      << "Channel name";
        QTest::newRow("server name") << "serverName"
                                     << "Server name";
        QTest::newRow("invite code") << "inviteCode"
                                     << "Invite code";
    }
    // Only one of the two optional fixtures is built per row; the field is found by its object
    // name.
    void fieldCaptionsStayWhileTyping() {
        QFETCH(QString, field);
        QFETCH(QString, caption);
        std::optional<ServerDialog> server;
        std::optional<ChannelDialog> channel;
        QWidget* dialog = nullptr;
        if (field == u"channelName") {
            channel.emplace(twoCategories(), std::nullopt);
            dialog = channel->dialog;
        } else {
            server.emplace();
            dialog = server->dialog;
            // The invite code field belongs to the join page, so the join mode must be opened
            // first.
            if (field == u"inviteCode") QTest::mouseClick(server->dialog->joinModeButton(), Qt::LeftButton);
        }
        auto* edit = dialog->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        // The field is expected to take focus on its own when its page is shown, so the key clicks
        // reach it.
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, QStringLiteral("ab"));
        QCOMPARE(edit->text(), QStringLiteral("ab"));
        QLabel* label = captionOf(edit, dialog);
        QVERIFY(label);
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), caption);
        // The caption must be plain text, so a caption is never read as rich text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // The dialog is closed explicitly; the test does not await its task.
        OverlayHost::close(dialog);
    }

    // The rail's add tile: the dialog, then the list reloaded (also after a cancel), then the new server selected.
    // The list's reply is held until the dialog has closed, so the selection is seen to wait for the reload.
    void addFlow_data() {
        QTest::addColumn<bool>("create");
        QTest::addColumn<int>("listStatus");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("state");
        // state is "section serverId channelId": after a successful list the shell shows servers,
        // selects s9 and its first text channel g1, skipping category k.
        QTest::newRow("created and listed") << true << 200 << true << "servers s9 g1";
        // A failed reload, a list without the new server and a cancel all leave the shell on
        // messages with nothing selected.
        QTest::newRow("created, list fails") << true << 500 << true << "messages - -";
        QTest::newRow("created, not listed") << true << 200 << false << "messages - -";
        QTest::newRow("cancelled") << false << 200 << true << "messages - -";
    }
    void addFlow() {
        QFETCH(bool, create);
        QFETCH(int, listStatus);
        QFETCH(bool, listed);
        QFETCH(QString, state);
        ScreenFixture f;
        f.state.currentUser = user();
        // Scripted for every row; in the cancelled row it is never used.
        f.service.reply("POST", "/servers", Reply::json(201, object({{"id", "s9"}})));
        Json list = Json::array();
        list.push_back(serverJson(QStringLiteral("s1"), QStringLiteral("Old"), {"c1:TEXT"}));
        if (listed) list.push_back(serverJson(QStringLiteral("s9"), QStringLiteral("Nova"), {"k:CATEGORY", "g1:TEXT"}));
        // A failing list is answered through Reply::error with the row's status.
        const Reply answer = listStatus == 200 ? Reply::json(200, list) : Reply::error(listStatus, QStringLiteral("x"));
        // The list reply is held, so the dialog can close before the reload answers.
        f.service.reply("GET", "/servers", answer.heldBack());
        auto* shell = f.show(new HomeShell(f.context));
        // Renders the shell's state as "section serverId channelId", with "-" for no selection.
        const auto shown = [shell] {
            const HomeShellState& s = shell->shellState();
            const QString section =
                s.section == TopSection::servers ? QStringLiteral("servers") : QStringLiteral("messages");
            return section + u' ' + s.selectedServerId.value_or(QStringLiteral("-")) + u' ' +
                   s.selectedChannelId.value_or(QStringLiteral("-"));
        };
        QTest::mouseClick(shell->rail()->addTile(), Qt::LeftButton);
        QVERIFY(shell->addingServer());
        auto* dialog = qobject_cast<CreateOrJoinServerDialog*>(OverlayHost::of(shell)->topContent());
        QVERIFY(dialog);
        if (create) {
            dialog->nameInput()->setText(QStringLiteral("Nova"));
            dialog->primaryButton()->click();
        } else {
            dialog->cancelButton()->click();
        }
        // The reload must be pending and the dialog closed before the held list is released.
        QTRY_COMPARE(f.service.heldReplies(), 1);
        QTRY_COMPARE(OverlayHost::of(shell)->count(), 0);
        // Closed, but the list is not back yet: nothing is selected.
        QVERIFY(shell->addingServer());
        QCOMPARE(shown(), QStringLiteral("messages - -"));
        f.service.releaseHeld();
        QTRY_VERIFY(!shell->addingServer());
        QCOMPARE(shown(), state);
        // Exactly one reload happens in every row, the cancelled one included.
        QCOMPARE(f.service.requestsTo("GET", "/servers").size(), std::size_t(1));
        // On a successful list the store holds both servers, or only the old one when s9 is not
        // listed.
        if (listStatus == 200) QCOMPARE(f.state.servers.size(), std::size_t(listed ? 2 : 1));
    }

    // The new-channel dialog's result after a series of choices.
    void channelResult_data() {
        QTest::addColumn<bool>("withCategories");
        QTest::addColumn<std::optional<QString>>("initial");
        // choices are applied in order; "parent:<index>" selects that row of the category
        // drop-down, where 0 is "None".
        QTest::addColumn<QStringList>("choices");  // "type:VOICE" or "parent:<index>"
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<std::optional<QString>>("parent");
        QTest::addColumn<bool>("choiceShown");
        const auto none = std::optional<QString>();
        QTest::newRow("defaults") << true << none << QStringList{} << " general "
                                  << "TEXT" << none << true;
        QTest::newRow("opened from a category") << true << std::optional<QString>("k2") << QStringList{} << "a"
                                                << "TEXT" << std::optional<QString>("k2") << true;
        // Index 1 is the first category after "None", so the expected parent is k1.
        QTest::newRow("voice in a chosen category") << true << none << QStringList{"type:VOICE", "parent:1"} << "v"
                                                    << "VOICE" << std::optional<QString>("k1") << true;
        // Picking CATEGORY hides the drop-down and drops the initial parent, because a category
        // cannot sit inside another.
        QTest::newRow("category drops the parent")
            << true << std::optional<QString>("k2") << QStringList{"type:CATEGORY"} << "c"
            << "CATEGORY" << none << false;
        // Going back to TEXT shows the drop-down again, but the dropped parent is not restored.
        QTest::newRow("back to text shows no category")
            << true << std::optional<QString>("k2") << QStringList{"type:CATEGORY", "type:TEXT"} << "t"
            << "TEXT" << none << true;
        QTest::newRow("no-category entry") << true << std::optional<QString>("k1") << QStringList{"parent:0"} << "t"
                                           << "TEXT" << none << true;
        // With no categories to offer, the drop-down stays hidden even for a voice channel.
        QTest::newRow("server without categories") << false << none << QStringList{"type:VOICE"} << "v"
                                                   << "VOICE" << none << false;
        // The dialog does not refuse a blank name; it returns it trimmed to an empty string.
        QTest::newRow("blank name is returned empty") << true << none << QStringList{} << "   "
                                                      << "TEXT" << none << true;
    }
    void channelResult() {
        QFETCH(bool, withCategories);
        QFETCH(std::optional<QString>, initial);
        QFETCH(QStringList, choices);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(std::optional<QString>, parent);
        QFETCH(bool, choiceShown);
        ChannelDialog d(withCategories ? twoCategories() : std::vector<ChannelModel>{}, initial);
        QVERIFY(d.dialog);
        // Lets the layout settle before the button's first position is taken.
        QCoreApplication::processEvents();
        // Whatever is chosen, the dialog keeps its size: "Create" stays where the pointer found it.
        const auto createAt = [&] {
            QCoreApplication::processEvents();
            // The create button's rectangle in window coordinates; it is compared after each type
            // change to show that the dialog does not resize.
            return QRect(d.dialog->createButton()->mapTo(&d.f.window, QPoint()), d.dialog->createButton()->size());
        };
        const QRect createBefore = createAt();
        for (const QString& c : choices) {
            const QString arg = c.section(u':', 1);
            if (c.startsWith(u"type:")) {
                QTest::mouseClick(d.dialog->typeButton(arg), Qt::LeftButton);
                QCOMPARE(createAt(), createBefore);
            } else {
                QComboBox* box = d.dialog->parentChoice();
                // setCurrentIndex alone does not emit activated, which is raised only by a user's
                // pick, so the test emits it itself to run the dialog's handler.
                box->setCurrentIndex(arg.toInt());
                Q_EMIT box->activated(arg.toInt());
            }
        }
        QCOMPARE(d.dialog->parentChoice()->isVisible(), choiceShown);
        if (choiceShown) {
            // "None" followed by the two categories.
            QCOMPARE(d.dialog->parentChoice()->count(), 3);
            QCOMPARE(d.dialog->parentChoice()->itemText(0), QStringLiteral("None"));
            QCOMPARE(d.dialog->parentChoice()->itemText(2), QStringLiteral("k2-name"));
            // Each entry's data is the category id; "None" carries an empty string, which matches
            // a missing parent.
            QCOMPARE(d.dialog->parentChoice()->currentData().toString(), parent.value_or(QString()));
        }
        QVERIFY(d.dialog->typeButton(type)->isChecked());
        d.dialog->nameInput()->setText(name);
        d.dialog->createButton()->click();
        const std::optional<NewChannelRequest> result = awaitTask(std::move(d.task));
        QVERIFY(result);
        // The returned name is the typed one with its outer whitespace removed.
        QCOMPARE(result->name, name.trimmed());
        QCOMPARE(result->type, type);
        QCOMPARE(result->parentId, parent);
    }

    // The category drop-down is drawn in the theme's field colour in either preset, not as a blank light box.
    void categoryChoiceFollowsTheTheme_data() {
        QTest::addColumn<bool>("light");
        QTest::newRow("dark") << false;
        QTest::newRow("light") << true;
    }
    void categoryChoiceFollowsTheTheme() {
        QFETCH(bool, light);
        ChannelDialog d(twoCategories(), std::nullopt);
        // The light preset is applied before the grab; the dark row keeps the fixture's default.
        if (light) awaitTask(d.f.theme.apply(ThemeTokens::lightPreset()));
        QComboBox* box = d.dialog->parentChoice();
        QTRY_VERIFY(box->isVisible());
        const QImage image = d.f.grab(
            box, light ? QStringLiteral("channel-category-light.png") : QStringLiteral("channel-category-dark.png"));
        const QColor field = QColor::fromRgba(d.f.theme.tokens().background1);
        // The pixel at the centre of the drop-down must be the theme's background1; comparing
        // rgb() leaves alpha out.
        QCOMPARE(QColor(image.pixel(image.width() / 2, image.height() / 2)).rgb(), field.rgb());
    }

    void channelDialogCancelAndDismissGiveNothing_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("cancel") << false;
        QTest::newRow("escape") << true;
    }
    void channelDialogCancelAndDismissGiveNothing() {
        QFETCH(bool, escape);
        ChannelDialog d(twoCategories(), std::nullopt);
        d.dialog->nameInput()->setText(QStringLiteral("x"));
        QTRY_VERIFY(d.dialog->nameInput()->hasFocus());
        QCOMPARE(d.dialog->createButton()->text(), QStringLiteral("Create"));
        d.f.grab(nullptr, QStringLiteral("channel-dialog.png"));
        // Escape is sent to the overlay host rather than to the dialog, the way a dismiss reaches
        // it.
        if (escape)
            QTest::keyClick(OverlayHost::of(d.anchor), Qt::Key_Escape);
        else
            d.dialog->cancelButton()->click();
        // Cancel and Escape both end the task with no request.
        QCOMPARE(awaitTask(std::move(d.task)), std::optional<NewChannelRequest>());
    }

    // An open dialog takes the window's new language: its title and its confirming button.
    void dialogsFollowTheLanguage_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("action");
        QTest::newRow("new channel") << "channel"
                                     << "Nowy kanał"
                                     << "Utwórz";
        QTest::newRow("add a server") << "server"
                                      << "Serwer"
                                      << "Utwórz";
        QTest::newRow("custom status") << "status"
                                       << "Status niestandardowy"
                                       << "Zapisz";
    }
    // The dialog's task is detached because this test never awaits a result; the dialog is closed
    // explicitly at the end.
    void dialogsFollowTheLanguage() {
        QFETCH(QString, dialog);
        QFETCH(QString, title);
        QFETCH(QString, action);
        ScreenFixture f;
        QWidget* anchor = f.show(new QWidget);
        if (dialog == u"channel")
            detach(CreateChannelDialog::open(f.context, anchor, twoCategories(), std::nullopt));
        else if (dialog == u"server")
            detach(CreateOrJoinServerDialog::open(f.context, anchor));
        else
            detach(CustomStatusDialog::open(f.context, anchor));
        auto* content = qobject_cast<FormDialog*>(OverlayHost::of(anchor)->topContent());
        QVERIFY(content);
        // Tries each dialog type in turn; a content that is neither of the first two is taken to
        // be the custom status dialog.
        const auto confirming = [&]() -> QPushButton* {
            if (auto* d = qobject_cast<CreateChannelDialog*>(content)) return d->createButton();
            if (auto* d = qobject_cast<CreateOrJoinServerDialog*>(content)) return d->primaryButton();
            return qobject_cast<CustomStatusDialog*>(content)->saveButton();
        };
        // Checking first that the texts differ shows that the switch below changed them, not that
        // they were Polish from the start.
        QVERIFY(content->title()->text() != title);
        QVERIFY(confirming()->text() != action);
        // The language changes while the dialog is open; the title and the confirming button must
        // follow without a reopen.
        f.setLanguage(QStringLiteral("pl"));
        QCOMPARE(content->title()->text(), title);
        QCOMPARE(content->title()->textFormat(), Qt::PlainText);
        QCOMPARE(confirming()->text(), action);
        OverlayHost::close(content);
    }
};

// QTEST_MAIN creates the application and runs every slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestHomeDialogs)
#include "test_home_dialogs.moc"
