// The chat view under real traffic: remote texts stay plain text, name colours stay visible, times are local, a copy
// that never went out can be sent again or dropped, copies the service does not know yet offer no actions, a send
// never silently goes to the own devices only, and a message arriving in the open channel leaves it read.

#include "chat_fixture.h"
#include "screens/chat/chat_view.h"
#include "screens/chat/message_list_model.h"
#include "screens/chat/message_list_view.h"
#include "screens/chat/message_row_delegate.h"
#include "screens/chat/message_toolbar.h"
#include "state/message_scene.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimeZone>
#include <QToolButton>

#include <ctime>

using namespace chat_test;

namespace {

// A pointer event on the list's viewport at `pos` (viewport coordinates).
void pointer(MessageListView* list, QEvent::Type type, QPoint pos) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, QPointF(pos), QPointF(list->viewport()->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &event);
}

void click(MessageListView* list, QPoint pos) {
    pointer(list, QEvent::MouseButtonPress, pos);
    pointer(list, QEvent::MouseButtonRelease, pos);
}

MessageRowDelegate& rowsOf(MessageListView* list) {
    return *static_cast<MessageRowDelegate*>(list->itemDelegate());
}

// Where a part of a row lies in the list's viewport.
QPoint inList(MessageListView* list, int row, QPoint inRow) {
    return list->visualRect(list->model()->index(row, 0)).topLeft() + inRow;
}

std::size_t requestCount(const ScreenFixture& f) {
    return f.service.requests().size();
}

class TimeZoneScope {
public:
    explicit TimeZoneScope(const QByteArray& zone) : _old(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneScope() {
        if (_had) {
            qputenv("TZ", _old);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray _old;
    bool _had;
};

}  // namespace

class TestChatTraffic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void remoteTextIsPlain_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold") << QStringLiteral("<b>bold</b>");
        QTest::newRow("local picture") << QStringLiteral("<img src=\"/etc/hostname\" width=4000 height=4000>");
        QTest::newRow("huge heading") << QStringLiteral("<h1 style=\"font-size:2000px\">big</h1>");
        QTest::newRow("entity") << QStringLiteral("&lt;tag&gt; &amp;");
        QTest::newRow("table") << QStringLiteral("<table><tr><td>a</td></tr></table><br><br><br>");
    }
    void remoteTextIsPlain() {
        QFETCH(QString, text);
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.membersByServer[QStringLiteral("s1")] = {member("u2", "bob")};
        Json peer{{"id", "u3"}, {"username", "carol"}, {"tag", "0003"}, {"displayName", json::toStd(text)}};
        f.state.friends.push_back(FriendEntry::fromJson(
            Json{{"friendshipId", "f1"}, {"status", "ACCEPTED"}, {"direction", "OUTGOING"}, {"user", peer}}));
        f.state.dmPeerByChannel[QStringLiteral("d1")] = QStringLiteral("u3");
        f.state.messagesByChannel[QStringLiteral("c1")] = {message(QStringLiteral("m1|u2|x|0"))};
        f.state.messagesByChannel[QStringLiteral("c1")].replaceAt(
            0, f.state.messagesByChannel[QStringLiteral("c1")][0].copyWith({.plaintext = text}));

        const ChannelModel channel = ChannelModel::fromJson(
            Json{{"id", "c1"}, {"serverId", "s1"}, {"type", "TEXT"}, {"name", json::toStd(text)}});
        auto* view = f.show(new ChatView(f.context, channel));
        auto* title = view->findChild<QLabel*>(QStringLiteral("chat_title"));
        QVERIFY(title);
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->text(), text);
        // As markup the heading or the picture would make the header line huge.
        QVERIFY(title->sizeHint().height() < 60);

        view->_startReply(view->messageModel().messageAt(0));
        auto* banner = view->findChild<QLabel*>(QStringLiteral("chat_banner_text"));
        QVERIFY(banner);
        QCOMPARE(banner->textFormat(), Qt::PlainText);
        QVERIFY(banner->sizeHint().height() < 60);

        // A direct message's title is the peer's display name.
        view->setChannel(dmChannel("d1"));
        QCOMPARE(title->text(), text);
        QVERIFY(title->sizeHint().height() < 60);
        for (auto* label : view->findChildren<QLabel*>()) {
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
        }
    }

    void nameColourAlphaZeroIsOpaque_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<uint>("drawn");
        QTest::newRow("opaque red, as a negative number") << qint64(-65536) << 0xFFFF0000u;
        QTest::newRow("red with alpha 0") << qint64(0x00FF0000) << 0xFFFF0000u;
        QTest::newRow("black with alpha 0") << qint64(0) << 0xFF000000u;
        QTest::newRow("half transparent stays so") << qint64(0x8000FF00) << 0x8000FF00u;
    }
    void nameColourAlphaZeroIsOpaque() {
        QFETCH(qint64, stored);
        QFETCH(uint, drawn);
        ScreenFixture f;
        f.state.membersByServer[QStringLiteral("s1")] = {member("u2", "bob", stored)};
        const auto colour = chat_rows::nameColorFor(f.state, QStringLiteral("u2"));
        QVERIFY(colour);
        QCOMPARE(colour->rgba(), drawn);
        // The record keeps the value the service sent.
        QCOMPARE(*f.state.userInfoFor(QStringLiteral("u2"))->nameColor, stored);
    }

    void timesAreLocal_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("shown");
        // 10:00 UTC on 15 December.
        QTest::newRow("UTC") << QByteArray("UTC") << QStringLiteral("10:00");
        QTest::newRow("half-hour zone") << QByteArray("Asia/Kolkata") << QStringLiteral("15:30");
        QTest::newRow("west, standard time") << QByteArray("America/New_York") << QStringLiteral("05:00");
        QTest::newRow("central Europe") << QByteArray("Europe/Warsaw") << QStringLiteral("11:00");
    }
    void timesAreLocal() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, shown);
        TimeZoneScope scope(zone);
        QCOMPARE(chat_rows::timeText(kBase), shown);
    }

    void failedCopyCanBeDiscarded() {
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.dmPeerByChannel[QStringLiteral("c1")] = QStringLiteral("u2");
        auto* view = f.show(new ChatView(f.context, dmChannel()));
        auto* list = view->messageList();
        view->composer()->setText(QStringLiteral("lost"));
        // No gateway: the copy stays, failed.
        awaitTask(view->_send());
        MessageListModel& model = view->messageModel();
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(model.failedAt(0));
        list->doItemsLayout();
        const auto g = rowsOf(list).geometry(0);
        QVERIFY(!g.retry.isNull() && !g.discard.isNull());
        QVERIFY(g.notSent.right() < g.retry.left() && g.retry.right() < g.discard.left());

        f.grab(nullptr, QStringLiteral("chat-failed-copy.png"));
        const QString failedId = model.messageAt(0).id;
        const std::size_t before = requestCount(f);
        click(list, inList(list, 0, g.discard.center()));
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(f.state.messagesByChannel[QStringLiteral("c1")].empty());
        QVERIFY(!f.state.isMessageFailed(failedId));
        QCOMPARE(requestCount(f), before);
    }

    void failedCopyCanBeSentAgain() {
        ScreenFixture f;
        SignedIn session(f);
        session.devices[QStringLiteral("u2")] = {};
        f.state.dmPeerByChannel[QStringLiteral("c1")] = QStringLiteral("u2");
        // The first attempt cannot fetch the device lists: the copy fails.
        bool down = true;
        const auto keys = f.service.responder;
        f.service.responder = [&down, keys](const scripted::Request& r) -> std::optional<scripted::Reply> {
            if (down && r.path.startsWith("/keys/devices/")) return scripted::Reply::error(500, "down");
            return keys(r);
        };
        auto* view = f.show(new ChatView(f.context, dmChannel()));
        auto* list = view->messageList();
        view->composer()->setText(QStringLiteral("again"));
        awaitTask(view->_send());
        MessageListModel& model = view->messageModel();
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(model.failedAt(0));
        const QString failedId = model.messageAt(0).id;
        QVERIFY(f.service.framesOfType(QStringLiteral("MESSAGE_CREATE")).empty());

        down = false;
        list->doItemsLayout();
        const auto g = rowsOf(list).geometry(0);
        click(list, inList(list, 0, g.retry.center()));
        QTRY_COMPARE(f.service.framesOfType(QStringLiteral("MESSAGE_CREATE")).size(), std::size_t(1));
        QTRY_VERIFY(!model.failedAt(0));
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(model.messageAt(0).id != failedId);
        QCOMPARE(model.messageAt(0).plaintext, QStringLiteral("again"));
        QVERIFY(!f.state.isMessageFailed(failedId));
    }

    void unsettledRowsOfferNoActions_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("toolbar");
        QTest::newRow("own, acknowledged") << QStringLiteral("m5|u1|mine|10") << false << true;
        QTest::newRow("someone else's") << QStringLiteral("m5|u2|theirs|10") << false << true;
        QTest::newRow("own, being sent") << QStringLiteral("local-5|u1|mine|10|p") << false << false;
        QTest::newRow("own, waiting for its echo") << QStringLiteral("local-5|u1|mine|10") << false << false;
        QTest::newRow("own, never went out") << QStringLiteral("local-5|u1|mine|10") << true << false;
    }
    void unsettledRowsOfferNoActions() {
        QFETCH(QString, row);
        QFETCH(bool, failed);
        QFETCH(bool, toolbar);
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.dmPeerByChannel[QStringLiteral("c1")] = QStringLiteral("u2");
        if (failed) {
            // A real failed copy: there is no gateway.
            try {
                awaitTask(f.state.sendDirectMessage(QStringLiteral("c1"), QStringLiteral("mine"), {}, std::nullopt));
            } catch (...) {
            }
            QVERIFY(f.state.isMessageFailed(f.state.messagesByChannel[QStringLiteral("c1")].at(0).id));
        } else {
            f.state.messagesByChannel[QStringLiteral("c1")] = {message(row)};
        }
        auto* view = f.show(new ChatView(f.context, dmChannel()));
        auto* list = view->messageList();
        list->doItemsLayout();
        QSignalSpy edits(list, &MessageListView::editRequested);
        QSignalSpy reacts(list, &MessageListView::reactRequested);
        QSignalSpy replies(list, &MessageListView::replyRequested);
        const QPoint centre = list->visualRect(list->model()->index(0, 0)).center();
        pointer(list, QEvent::MouseMove, centre);
        QCOMPARE(list->toolbar()->isVisible(), toolbar);
        QCOMPARE(list->hoveredId(), view->messageModel().messageAt(0).id);
        // The toolbar's buttons do nothing for such a row even when pressed.
        list->toolbar()->replyButton()->click();
        list->toolbar()->editButton()->click();
        if (!toolbar) list->toolbar()->reactButton()->click();
        QCOMPARE(edits.size(), toolbar ? 1 : 0);
        QCOMPARE(replies.size(), toolbar ? 1 : 0);
        QCOMPARE(reacts.size(), 0);
        const bool own = view->messageModel().isOwn(view->messageModel().messageAt(0));
        QCOMPARE(view->editing().has_value(), toolbar && own);
    }

    void sendLoadsMembersFirst_data() {
        QTest::addColumn<bool>("dm");
        QTest::addColumn<int>("membersStatus");  // 0: already loaded
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("members loaded before") << false << 0 << true << QStringList{"u1", "u2"};
        QTest::newRow("members loaded for the send") << false << 200 << true << QStringList{"u1", "u2", "u3"};
        QTest::newRow("members fail to load") << false << 500 << false << QStringList{};
        QTest::newRow("direct message, nobody known") << true << 0 << false << QStringList{};
    }
    void sendLoadsMembersFirst() {
        QFETCH(bool, dm);
        QFETCH(int, membersStatus);
        QFETCH(bool, sent);
        QFETCH(QStringList, asked);
        ScreenFixture f;
        SignedIn session(f);
        if (membersStatus == 0 && !dm) {
            f.state.membersByServer[QStringLiteral("s1")] = {member("u1", "alice"), member("u2", "bob")};
        } else if (membersStatus == 200) {
            f.service.reply("GET", "/servers/s1/members",
                            scripted::Reply::json(
                                200, Json::array({Json{{"userId", "u1"}, {"username", "alice"}, {"tag", "0001"}},
                                                  Json{{"userId", "u2"}, {"username", "bob"}, {"tag", "0002"}},
                                                  Json{{"userId", "u3"}, {"username", "carol"}, {"tag", "0003"}}})));
        } else if (membersStatus == 500) {
            f.service.reply("GET", "/servers/s1/members", scripted::Reply::error(500, "down"));
        }
        auto* view = f.show(new ChatView(f.context, dm ? dmChannel() : textChannel()));
        view->composer()->setText(QStringLiteral(" hello "));
        awaitTask(view->_send());
        QLabel* line = view->refusalLine();
        if (sent) {
            QTRY_COMPARE(f.service.framesOfType(QStringLiteral("MESSAGE_CREATE")).size(), std::size_t(1));
            std::set<QString> expected(asked.begin(), asked.end());
            QCOMPARE(session.deviceListsAskedFor(), expected);
            QVERIFY(line->isHidden());
            QCOMPARE(view->composer()->text(), QString());
            return;
        }
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), dm ? f.l().chatNoRecipient() : f.l().chatMembersNotLoaded());
        QCOMPARE(view->composer()->text(), QStringLiteral("hello"));
        QCOMPARE(f.state.draftFor(QStringLiteral("c1")), QStringLiteral("hello"));
        QVERIFY(view->messageModel().rowCount() == 0);
        QVERIFY(session.deviceListsAskedFor().empty());
        // Typing again takes the line away.
        QTest::keyClick(view->composer(), Qt::Key_A);
        QVERIFY(line->isHidden());
    }

    void openChannelStaysRead_data() {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("unread");
        QTest::newRow("shown in a chat view") << true << 0;
        QTest::newRow("not shown") << false << 1;
    }
    void openChannelStaysRead() {
        QFETCH(bool, shown);
        QFETCH(int, unread);
        MessageScene s;
        PeerDevice& bob = s.peer("u2", "d21");
        if (shown) s.state->channelShown("c1");
        awaitTask(s.state->_onMessageCreate(bob.messageFor("u1", "d1", "m1", "c1", "hi")));
        QCOMPARE(s.messages("c1").size(), std::size_t(1));
        QCOMPARE(s.state->unreadByChannel["c1"], unread);
        QCOMPARE(s.state->isChannelUnread("c1"), !shown);

        // Once the view closes, the next message counts again.
        s.state->channelHidden("c1");
        Json later = bob.messageFor("u1", "d1", "m2", "c1", "there");
        later["createdAt"] = "2026-12-15T10:05:00.000Z";
        awaitTask(s.state->_onMessageCreate(later));
        QCOMPARE(s.state->unreadByChannel["c1"], unread + 1);
        QVERIFY(s.state->isChannelUnread("c1"));
    }

    // A chat view counts its channel as shown only while it can be seen; one never shown counts nothing.
    void chatViewMarksItsChannelShown() {
        ScreenFixture f;
        f.state.currentUser = alice();
        auto* view = f.show(new ChatView(f.context, textChannel("c1")));
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QVERIFY(f.state.isChannelShown(QStringLiteral("c1")));
        auto* second = new ChatView(f.context, textChannel("c1"));
        view->setChannel(textChannel("c2"));
        QVERIFY(!f.state.isChannelShown(QStringLiteral("c1")));
        QVERIFY(f.state.isChannelShown(QStringLiteral("c2")));
        delete second;
        view->hide();
        QVERIFY(!f.state.isChannelShown(QStringLiteral("c2")));
        view->show();
        QVERIFY(f.state.isChannelShown(QStringLiteral("c2")));
        delete f.navigator;
        f.navigator = nullptr;
        QVERIFY(!f.state.isChannelShown(QStringLiteral("c2")));
    }

    // Colours alone keep the measured heights; the density changes them.
    void themeColourKeepsHeights() {
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({"m1|u2|hello|0", "m2|u3|there|10"});
        MessageListModel model(f.state, QStringLiteral("c1"));
        MessageRowDelegate rows(f.state, model);
        rows.setRowWidth(600);
        rows.setStyle(f.theme.tokens(), QFont());
        rows.measure(0);
        QVERIFY(rows.isMeasured(0));
        QVERIFY(!rows.setStyle(f.theme.tokens().copyWith({.accent = 0xFF00FF00, .cornerRadius = 2.0}), QFont()));
        QVERIFY(rows.isMeasured(0));
        QVERIFY(rows.setStyle(f.theme.tokens().copyWith({.messageDensity = 1.5}), QFont()));
        QVERIFY(!rows.isMeasured(0));
    }

    // A layout estimates the rows out of view; the rows in view are measured, and a row drawn with a wrong
    // estimate is corrected: after painting, every shown row has its measured height.
    void rowsInViewAreMeasured() {
        ScreenFixture f;
        f.state.currentUser = alice();
        QStringList descriptions;
        const QString longText = QStringLiteral("word ").repeated(120);
        for (int i = 0; i < 400; ++i) {
            descriptions << QStringLiteral("m%1|u%2|%3|%4")
                                .arg(i)
                                .arg(2 + i % 3)
                                .arg(i % 4 == 0 ? longText : QStringLiteral("hi"))
                                .arg(i * 400);
        }
        f.state.messagesByChannel[QStringLiteral("c1")] = messages(descriptions);
        auto* view = f.show(new ChatView(f.context, textChannel()));
        auto* list = view->messageList();
        MessageRowDelegate& rows = rowsOf(list);
        // The rows in view, top to bottom, each as high as it draws and right below the one before.
        auto shownRowsExact = [&] {
            const int x = list->viewport()->width() / 2;
            int previousBottom = 0, count = 0;
            for (int y = 0; y < list->viewport()->height(); ++count) {
                const QModelIndex index = list->indexAt(QPoint(x, y));
                if (!index.isValid()) break;
                const QRect r = list->visualRect(index);
                if (r.height() != rows.geometry(index.row()).height) return false;
                if (count > 0 && r.top() != previousBottom + 1) return false;
                previousBottom = r.bottom();
                y = r.bottom() + 1;
            }
            return count > 3;
        };
        QTRY_VERIFY(shownRowsExact());
        // Rows far below were never measured.
        QVERIFY(!rows.isMeasured(399));
        // Scrolled to the middle, then narrowed: what is in view is exact again, and the top row keeps its place.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
        list->viewport()->repaint();
        QCoreApplication::processEvents();
        QTRY_VERIFY(shownRowsExact());
        const QModelIndex top = list->indexAt(QPoint(list->viewport()->width() / 2, 0));
        const int topOffset = list->visualRect(top).top();
        f.window.resize(900, 720);
        QCoreApplication::processEvents();
        list->viewport()->repaint();
        QCoreApplication::processEvents();
        QTRY_VERIFY(shownRowsExact());
        QCOMPARE(list->indexAt(QPoint(list->viewport()->width() / 2, 0)), top);
        QCOMPARE(list->visualRect(top).top(), topOffset);
    }
};

QTEST_MAIN(TestChatTraffic)
#include "test_chat_traffic.moc"
