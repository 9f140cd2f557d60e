// A user's way through the real window: the root window of the application against the stateful reference
// service, driven through its widgets with keys and clicks, beside a second user whose client runs headless in a
// child process (window_peer.h).

#include "reference/reference_service.h"
#include "root/app_lock_gate.h"
#include "root/qalmora_app.h"
#include "root/root_router.h"
#include "root/state_shell_session.h"
#include "screens/app_context.h"
#include "screens/auth/auth_screen.h"
#include "screens/chat/chat_view.h"
#include "screens/chat/message_list_model.h"
#include "screens/chat/message_list_view.h"
#include "screens/chat/message_toolbar.h"
#include "screens/chat/quick_reaction_menu.h"
#include "screens/friends/friends_screen.h"
#include "screens/home/dialogs/create_or_join_server_dialog.h"
#include "screens/home/home_shell.h"
#include "screens/home/rail_icon.h"
#include "screens/home/section_slot.h"
#include "screens/home/server_rail.h"
#include "screens/home/tactical_tab.h"
#include "screens/home/tactical_top_bar.h"
#include "screens/settings/language_dialog.h"
#include "screens/settings/settings_entry.h"
#include "screens/settings/settings_screen.h"
#include "screens/sidebars/channel_sidebar.h"
#include "screens/sidebars/channel_tile.h"
#include "screens/sidebars/home_sidebar.h"
#include "screens/sidebars/member_list_sidebar.h"
#include "screens/voice/incoming_call_screen.h"
#include "screens/voice/voice_panel.h"
#include "state/app_state.h"
#include "theme/rest_theme_account_api.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/page_header.h"
#include "window_steps.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include "support/await_task.h"
#include "support/qt_test.h"
#include "window_peer.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace {
using namespace window_peer;

using window_steps::click;
using window_steps::typeInto;

// The visible widget of type T named `name` (any name when empty) under `root`.
template <class T>
T* shown(QWidget* root, const QString& name = {}) {
    for (T* w : root->findChildren<T*>(name))
        if (w->isVisible()) return w;
    return nullptr;
}

}  // namespace

class TestWindowFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        SecureStorage::setBackend(std::make_shared<MemorySecureStore>());
        Preferences::useFile(QString());
    }
    void userChatsFromTheWindow();

private:
    RootRouter* router() const { return _app->lockGate()->router(); }
    HomeShell* shell() const { return qobject_cast<HomeShell*>(router()->homeShell()); }
    AppState& state() const { return _app->context().state; }
    OverlayHost* overlays() const { return OverlayHost::of(_app->navigator()->top()); }
    // With QALMORA_SCREENSHOT_DIR set, the window as it is now into a PNG there.
    void grab(const QString& name, QSize size = {}) const {
        const QString dir = qEnvironmentVariable("QALMORA_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        const QSize before = _app->size();
        if (size.isValid()) _app->resize(size);
        QTest::qWait(150);
        _app->grab().save(dir + u'/' + name);
        if (size.isValid()) {
            _app->resize(before);
            QTest::qWait(50);
        }
    }

    QalmoraApp* _app = nullptr;
};

void TestWindowFlow::userChatsFromTheWindow() {
    ReferenceService service;
    QVERIFY(service.listen());
    const QString rest = service.restBase(), gateway = service.gatewayUrl();
    QalmoraApp app(window_steps::againstService(rest, gateway));
    _app = &app;
    app.resize(1280, 720);
    app.show();
    app.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app));
    PeerProcess bob(service.restBase(), service.gatewayUrl());
    const Json bobState = bob.call(Json{{"op", "register"}, {"username", "bob"}, {"password", "battery-staple-2"}});
    const std::string bobId = bobState.at("user").at("id");

    // Register through the sign-in screen.
    window_steps::signUp(*router(), QStringLiteral("ana"), QStringLiteral("correct-horse-1"));
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(shell());
    const QString anaTag = state().currentUser->tag;

    // Every place of the messages section holds its view.
    QTRY_VERIFY(qobject_cast<HomeSidebar*>(shell()->sidebarSlot()->view()));
    QVERIFY(qobject_cast<FriendsScreen*>(shell()->contentSlot()->view()));

    // A server, made from the rail's add tile.
    window_steps::createServer(app, *shell(), state(), QStringLiteral("Harbour"));
    QVERIFY(!QTest::currentTestFailed());
    const QString serverId = state().servers.front().id;
    QTRY_VERIFY(qobject_cast<ChannelSidebar*>(shell()->sidebarSlot()->view()));

    // The window has no invite page yet: the invite comes from the account's own client, and bob joins by it.
    ApiResponse invite = awaitTask(state().api.createInvite(serverId, {}));
    const std::string code = json::requireString(invite.body, "code").toStdString();
    bob.call(Json{{"op", "joinInvite"}, {"code", code}});
    bob.call(Json{{"op", "refreshMembers"}, {"serverId", serverId.toStdString()}});
    QTRY_COMPARE_WITH_TIMEOUT(state().membersByServer[serverId].size(), std::size_t(2), 10000);

    // The text channel, tapped in the channel sidebar.
    QTRY_VERIFY(window_steps::channelTile(*shell(), ChannelType::text));
    ChannelTile* textTile = window_steps::channelTile(*shell(), ChannelType::text);
    const QString channelId = textTile->channel().id;
    click(textTile);
    QTRY_VERIFY(qobject_cast<ChatView*>(shell()->contentSlot()->view()));
    auto* chat = qobject_cast<ChatView*>(shell()->contentSlot()->view());
    QCOMPARE(chat->channel().id, channelId);
    QTRY_VERIFY(qobject_cast<MemberListSidebar*>(shell()->memberSlot()->view()));

    // Typed and sent with Enter; bob reads it.
    typeInto(chat->composer(), QStringLiteral("hello from the window"));
    QTest::keyClick(chat->composer(), Qt::Key_Return);
    QTRY_COMPARE(chat->composer()->text(), QString());
    Json seen = bob.waitFor(
        [&](const Json& s) { return messageWithText(s, channelId.toStdString(), "hello from the window"); });
    QVERIFY2(messageWithText(seen, channelId.toStdString(), "hello from the window"), json::dump(seen).c_str());

    // Bob answers, then goes on for more than the list can show: the rows join the open list, and neither the rows
    // before them nor the list move (the view never scrolls the list itself).
    MessageListModel& rows = chat->messageModel();
    QTRY_COMPARE(rows.rowCount(), 1);
    const QPersistentModelIndex first = rows.index(0);
    QScrollBar* scroll = chat->messageList()->verticalScrollBar();
    QCOMPARE(scroll->value(), 0);
    chat->messageList()->doItemsLayout();
    const int firstTop = chat->messageList()->visualRect(first).top();
    bob.call(Json{{"op", "send"}, {"channelId", channelId.toStdString()}, {"text", "hi ana"}});
    constexpr int kMore = 16;
    for (int i = 1; i <= kMore; ++i)
        bob.call(Json{{"op", "send"}, {"channelId", channelId.toStdString()}, {"text", "and " + std::to_string(i)}});
    QTRY_COMPARE_WITH_TIMEOUT(rows.rowCount(), 2 + kMore, 15000);
    QCOMPARE(rows.messageAt(1).plaintext, QStringLiteral("hi ana"));
    QCOMPARE(first.row(), 0);
    QTRY_VERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), 0);
    chat->messageList()->doItemsLayout();
    QCOMPARE(chat->messageList()->visualRect(first).top(), firstTop);
    QCOMPARE(shell()->contentSlot()->view(), chat);
    grab(QStringLiteral("channel-1280x720.png"));
    grab(QStringLiteral("channel-800x600.png"), QSize(800, 600));
    grab(QStringLiteral("channel-640x600-narrow.png"), QSize(640, 600));

    // Edit the own row from its toolbar.
    MessageListView* list = chat->messageList();
    auto hover = [&](int row) {
        list->doItemsLayout();
        const QRect rect = list->visualRect(rows.index(row));
        QTest::mouseMove(list->viewport(), rect.center());
        QMouseEvent move(QEvent::MouseMove, QPointF(rect.center()),
                         list->viewport()->mapToGlobal(QPointF(rect.center())), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &move);
    };
    hover(0);
    QTRY_VERIFY(list->toolbar()->isVisible());
    click(list->toolbar()->editButton());
    QTRY_VERIFY(chat->editing());
    chat->composer()->selectAll();
    QTest::keyClicks(chat->composer(), QStringLiteral("hello, edited"));
    QTest::keyClick(chat->composer(), Qt::Key_Return);
    seen = bob.waitFor([&](const Json& s) { return messageWithText(s, channelId.toStdString(), "hello, edited"); });
    const Json* edited = messageWithText(seen, channelId.toStdString(), "hello, edited");
    QVERIFY2(edited, json::dump(seen).c_str());
    QCOMPARE(edited->at("edited"), Json(true));

    // React to bob's row from its toolbar with the first quick reaction.
    hover(1);
    QTRY_VERIFY(list->toolbar()->isVisible());
    click(list->toolbar()->reactButton());
    QTRY_VERIFY(QuickReactionMenu::current(chat));
    QuickReactionMenu* menu = QuickReactionMenu::current(chat);
    QVERIFY(!menu->entries().isEmpty());
    click(menu->entries().first());
    QTRY_VERIFY_WITH_TIMEOUT(rows.messageAt(1).reactions && !rows.messageAt(1).reactions->empty(), 10000);
    seen = bob.waitFor([&](const Json& s) {
        const Json* m = messageWithText(s, channelId.toStdString(), "hi ana");
        return m && !m->at("reactions").empty();
    });
    QVERIFY2(!messageWithText(seen, channelId.toStdString(), "hi ana")->at("reactions").empty(),
             json::dump(seen).c_str());

    // The voice channel, tapped in the sidebar: its panel takes the content area, not yet joined.
    ChannelTile* voiceTile = window_steps::channelTile(*shell(), ChannelType::voice);
    QVERIFY2(voiceTile, "the new server has a voice channel");
    click(voiceTile);
    QTRY_VERIFY(qobject_cast<VoicePanel*>(shell()->contentSlot()->view()));
    auto* voice = qobject_cast<VoicePanel*>(shell()->contentSlot()->view());
    QCOMPARE(voice->channel.id, voiceTile->channel().id);
    QVERIFY(!voice->joined());
    QVERIFY(!shell()->memberSlot()->isVisible());
    grab(QStringLiteral("voice-channel.png"));

    // A friend: bob asks, ana accepts on the friends screen and writes to him from there.
    bob.call(Json{{"op", "friendRequest"}, {"username", "ana"}, {"tag", anaTag.toStdString()}});
    click(shell()->topBar()->tab(TopSection::messages));
    QTRY_VERIFY(qobject_cast<FriendsScreen*>(shell()->contentSlot()->view()));
    auto* friends = qobject_cast<FriendsScreen*>(shell()->contentSlot()->view());
    QTRY_VERIFY_WITH_TIMEOUT(shown<QToolButton>(friends, QStringLiteral("acceptButton")), 10000);
    grab(QStringLiteral("friends-request.png"));
    click(shown<QToolButton>(friends, QStringLiteral("acceptButton")));
    QTRY_VERIFY_WITH_TIMEOUT(shown<QToolButton>(friends, QStringLiteral("messageButton")), 10000);
    grab(QStringLiteral("friends.png"));
    click(shown<QToolButton>(friends, QStringLiteral("messageButton")));
    QTRY_COMPARE_WITH_TIMEOUT(app.navigator()->depth(), 2, 10000);
    QWidget* page = app.navigator()->top();
    auto* dm = page->findChild<ChatView*>();
    QVERIFY2(dm, "the chat page holds a chat view");
    QVERIFY(page->findChild<PageHeader*>());
    QTRY_VERIFY(dm->composer()->hasFocus());
    QTest::keyClicks(dm->composer(), QStringLiteral("psst, bob"));
    QTest::keyClick(dm->composer(), Qt::Key_Return);
    const std::string dmId = dm->channel().id.toStdString();
    seen = bob.waitFor([&](const Json& s) { return messageWithText(s, dmId, "psst, bob"); });
    QVERIFY2(messageWithText(seen, dmId, "psst, bob"), json::dump(seen).c_str());
    grab(QStringLiteral("chat-page.png"));
    // Esc leaves the page.
    QTest::keyClick(dm->composer(), Qt::Key_Escape);
    QTRY_COMPARE(app.navigator()->depth(), 1);

    // Bob calls: the ringing screen covers the shell, takes the keys, and Esc declines it; the shell is as it was.
    QPointer<QWidget> home = router()->homeShell();
    bob.call(Json{{"op", "ring"}, {"channelId", dmId}});
    QTRY_COMPARE_WITH_TIMEOUT(router()->currentScreen(), RootRouter::Screen::IncomingCall, 10000);
    auto* ringing = qobject_cast<IncomingCallScreen*>(router()->currentWidget());
    QVERIFY(ringing);
    QCOMPARE(router()->homeShell(), home.data());
    QTRY_VERIFY(ringing->hasFocus());
    grab(QStringLiteral("incoming-call.png"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(router()->currentScreen(), RootRouter::Screen::Home);
    QCOMPARE(router()->currentWidget(), home.data());

    // Settings from the rail's gear: Polish and back.
    click(shell()->topBar()->tab(TopSection::servers));
    click(shell()->rail()->settingsTile());
    QTRY_VERIFY(qobject_cast<SettingsScreen*>(app.navigator()->top()));
    auto* settings = qobject_cast<SettingsScreen*>(app.navigator()->top());
    grab(QStringLiteral("settings-hub.png"));
    for (const QString& language : {QStringLiteral("pl"), QStringLiteral("en")}) {
        click(settings->languageEntry());
        QTRY_VERIFY(qobject_cast<LanguageDialog*>(overlays()->topContent()));
        // On the radio's mark: the rest of its row takes no click.
        QRadioButton* entry = qobject_cast<LanguageDialog*>(overlays()->topContent())->entry(language);
        QVERIFY(entry && entry->isVisible());
        QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(8, entry->height() / 2));
        QTRY_COMPARE(app.activeLanguage(), language);
        QTRY_COMPARE(settings->header()->title(),
                     language == u"pl" ? QStringLiteral("Ustawienia") : QStringLiteral("Settings"));
        // The shell under the page follows too.
        QTRY_COMPARE(shell()->topBar()->tab(TopSection::servers)->label(),
                     language == u"pl" ? QStringLiteral("SERWERY") : QStringLiteral("SERVERS"));
    }

    // Sign out from the hub: the sign-in screen and nothing over it.
    click(settings->logOutEntry());
    QTRY_COMPARE_WITH_TIMEOUT(router()->currentScreen(), RootRouter::Screen::SignIn, 10000);
    QTRY_COMPARE(app.navigator()->depth(), 1);
    QVERIFY(qobject_cast<AuthScreen*>(router()->currentWidget()));
    QVERIFY(!router()->homeShell());
    _app = nullptr;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--peer") == 0) return runPeer(argv[2], argv[3]);
    TestWindowFlow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_flow.moc"
