// The message list of the chat view: the model relays the state's changes as the right signals, rows group and lay
// out as they should, and a long list stays cheap to lay out and paint.

#include "chat_fixture.h"
#include "screens/chat/chat_view.h"
#include "screens/chat/message_list_model.h"
#include "screens/chat/message_list_view.h"
#include "screens/chat/message_row_delegate.h"

#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QSignalSpy>

#include <set>
#include "support/qt_test.h"

using namespace chat_test;

namespace {

// Every structural and data signal of a model, as "insert 2-3", "remove 0-0", "change 1-1", "reset".
struct SignalLog {
    QStringList entries;
    explicit SignalLog(QAbstractItemModel& model) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, [this](const QModelIndex&, int a, int b) {
            entries << QStringLiteral("insert %1-%2").arg(a).arg(b);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model, [this](const QModelIndex&, int a, int b) {
            entries << QStringLiteral("remove %1-%2").arg(a).arg(b);
        });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex& a, const QModelIndex& b) {
                             entries << QStringLiteral("change %1-%2").arg(a.row()).arg(b.row());
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model,
                         [this] { entries << QStringLiteral("reset"); });
    }
};

QStringList ids(const MessageListModel& model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) out << model.messageAt(row).id;
    return out;
}

QStringList idsOf(const QStringList& descriptions) {
    QStringList out;
    for (const QString& s : descriptions) out << s.section(u'|', 0, 0);
    return out;
}

}  // namespace

class TestMessageList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void relaysStateChanges_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("signals");
        const QString a = QStringLiteral("m1|u2|one|0"), b = QStringLiteral("m2|u2|two|60"),
                      c = QStringLiteral("m3|u3|three|120");
        QTest::newRow("arrival at the end") << QStringList{a, b} << QStringList{a, b, c} << QStringList{"insert 2-2"};
        QTest::newRow("first message of a channel") << QStringList{} << QStringList{a} << QStringList{"insert 0-0"};
        QTest::newRow("local copy sent") << QStringList{a} << QStringList{a, "local-5|u1|hi|90|p"}
                                         << QStringList{"insert 1-1"};
        QTest::newRow("pending mark cleared")
            << QStringList{a, "local-5|u1|hi|90|p"} << QStringList{a, "local-5|u1|hi|90"} << QStringList{"change 1-1"};
        // Only the outbox knows which copy an echo belongs to: a list that swaps one for another is told as such,
        // and the row after the gap regroups each time.
        QTest::newRow("local copy swapped for another message")
            << QStringList{"local-5|u1|hi|90", b} << QStringList{"m9|u1|hi|95", b}
            << QStringList{"remove 0-0", "change 0-0", "insert 0-0", "change 1-1"};
        QTest::newRow("edit also changes the replies to it")
            << QStringList{a, b, "m3|u3|re|120|r=m1"} << QStringList{"m1|u2|one!|0|e", b, "m3|u3|re|120|r=m1"}
            << QStringList{"change 0-0", "change 2-2"};
        QTest::newRow("deletion regroups the next row")
            << QStringList{a, b, c} << QStringList{a, c} << QStringList{"remove 1-1", "change 1-1"};
        QTest::newRow("deleted reply target")
            << QStringList{a, b, "m4|u3|re|180|r=m2"} << QStringList{a, "m4|u3|re|180|r=m2"}
            << QStringList{"remove 1-1", "change 1-1"};
        QTest::newRow("history brings older messages")
            << QStringList{c} << QStringList{a, b, c} << QStringList{"insert 0-1", "change 2-2"};
        QTest::newRow("history drops a local copy and adds the missing")
            << QStringList{a, "local-5|u1|gone|90"} << QStringList{a, b} << QStringList{"remove 1-1", "insert 1-1"};
        QTest::newRow("reaction added") << QStringList{a, b} << QStringList{a, "m2|u2|two|60|x=👍:u1"}
                                        << QStringList{"change 1-1"};
        QTest::newRow("nothing of this channel changed") << QStringList{a, b} << QStringList{a, b} << QStringList{};
        QTest::newRow("order changed") << QStringList{a, b, c} << QStringList{b, a, c} << QStringList{"reset"};
    }
    void relaysStateChanges() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QStringList, signals);
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.messagesByChannel[QStringLiteral("c1")] = messages(before);
        f.state.messagesByChannel[QStringLiteral("c2")] = messages({QStringLiteral("x1|u2|other|0")});
        MessageListModel model(f.state, QStringLiteral("c1"));
        QAbstractItemModelTester tester(&model);
        SignalLog log(model);
        f.state.messagesByChannel[QStringLiteral("c1")] = messages(after);
        f.state.messagesByChannel[QStringLiteral("c2")] = messages({QStringLiteral("x1|u2|changed|0")});
        f.state.notifyListeners();
        QCOMPARE(log.entries, signals);
        QCOMPARE(ids(model), idsOf(after));
        // The rows each author has follow every kind of change.
        QHash<QString, int> authors;
        for (const QString& d : after) authors[d.section(u'|', 1, 1)] += 1;
        QCOMPARE(model.authorRows(), authors);
        for (int row = 0; row < model.rowCount(); ++row) {
            QCOMPARE(model.data(model.index(row), Qt::DisplayRole).toString(), after[row].section(u'|', 2, 2));
        }
    }

    void failedSendShowsAsFailed() {
        ScreenFixture f;
        f.state.currentUser = alice();
        MessageListModel model(f.state, QStringLiteral("c1"));
        QAbstractItemModelTester tester(&model);
        SignalLog log(model);
        // No gateway: the copy goes into the list pending, then stays as a failed, not-pending row.
        try {
            awaitTask(f.state.sendDirectMessage(QStringLiteral("c1"), QStringLiteral("lost"), {}, std::nullopt));
        } catch (...) {
        }
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(log.entries.first(), QStringLiteral("insert 0-0"));
        QCOMPARE(log.entries.last(), QStringLiteral("change 0-0"));
        const QModelIndex row = model.index(0);
        QCOMPARE(row.data(Qt::DisplayRole).toString(), QStringLiteral("lost"));
        QCOMPARE(row.data(MessageListModel::PendingRole).toBool(), false);
        QCOMPARE(row.data(MessageListModel::FailedRole).toBool(), true);
        QCOMPARE(row.data(MessageListModel::OwnRole).toBool(), true);
    }

    // An own send is one row from its local copy to the service's echo: inserted once, then changed in place
    // (never removed and inserted again); without an echo in time it changes to "not sent".
    void ownSendIsOneRow_data() {
        QTest::addColumn<bool>("echoed");
        QTest::newRow("echo comes back") << true;
        QTest::newRow("no echo within the deadline") << false;
    }
    void ownSendIsOneRow() {
        QFETCH(bool, echoed);
        ScreenFixture f;
        SignedIn signedIn(f);
        MessageListModel model(f.state, QStringLiteral("c1"));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        awaitTask(f.state.sendDirectMessage(QStringLiteral("c1"), QStringLiteral("hello"), {}, std::nullopt));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(!model.index(0).data(MessageListModel::SettledRole).toBool());
        changed.clear();

        if (echoed) {
            QTRY_COMPARE(f.service.framesOfType(QStringLiteral("MESSAGE_CREATE")).size(), std::size_t(1));
            const Json frame = f.service.framesOfType(QStringLiteral("MESSAGE_CREATE")).at(0).at("d");
            Json own;
            for (const Json& entry : frame.at("ciphers")) {
                if (entry.at("recipientDeviceId") == "d1") own = entry;
            }
            f.service.push(Json{{"t", "MESSAGE_CREATE"},
                                {"d",
                                 {{"id", "m9"},
                                  {"channelId", "c1"},
                                  {"authorId", "u1"},
                                  {"senderDeviceId", "d1"},
                                  {"replyToId", nullptr},
                                  {"createdAt", "2026-12-15T11:00:00.000Z"},
                                  {"messageType", own.at("messageType")},
                                  {"ciphertext", own.at("ciphertext")}}}});
            QTRY_COMPARE(model.index(0).data(MessageListModel::IdRole).toString(), QStringLiteral("m9"));
            QVERIFY(model.index(0).data(MessageListModel::SettledRole).toBool());
        } else {
            f.clock.advance(std::chrono::seconds(15));
            QVERIFY(model.index(0).data(MessageListModel::FailedRole).toBool());
        }
        QVERIFY(!changed.isEmpty());
        for (const QList<QVariant>& args : changed) {
            QCOMPARE(args.at(0).toModelIndex().row(), 0);
            QCOMPARE(args.at(1).toModelIndex().row(), 0);
        }
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.index(0).data(Qt::DisplayRole).toString(), QStringLiteral("hello"));
    }

    void channelSwitchResetsOnce() {
        ScreenFixture f;
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({QStringLiteral("m1|u2|one|0")});
        f.state.messagesByChannel[QStringLiteral("c2")] =
            messages({QStringLiteral("n1|u2|a|0"), QStringLiteral("n2|u2|b|0")});
        MessageListModel model(f.state, QStringLiteral("c1"));
        QAbstractItemModelTester tester(&model);
        SignalLog log(model);
        model.setChannelId(QStringLiteral("c2"));
        QCOMPARE(log.entries, QStringList{"reset"});
        QCOMPARE(ids(model), (QStringList{"n1", "n2"}));
    }

    void grouping_data() {
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("header");
        QTest::newRow("4 min 59 s later") << "m1|u2|a|0"
                                          << "m2|u2|b|299" << false;
        QTest::newRow("5 min 0 s later") << "m1|u2|a|0"
                                         << "m2|u2|b|300" << true;
        QTest::newRow("after a reply") << "m1|u2|a|0|r=m0"
                                       << "m2|u2|b|10" << true;
        QTest::newRow("another author") << "m1|u3|a|0"
                                        << "m2|u2|b|10" << true;
        QTest::newRow("stamped earlier") << "m1|u2|a|600"
                                         << "m2|u2|b|0" << false;
    }
    void grouping() {
        QFETCH(QString, previous);
        QFETCH(QString, next);
        QFETCH(bool, header);
        ScreenFixture f;
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({previous, next});
        MessageListModel model(f.state, QStringLiteral("c1"));
        QCOMPARE(model.index(0).data(MessageListModel::ShowHeaderRole).toBool(), true);
        QCOMPARE(model.index(1).data(MessageListModel::ShowHeaderRole).toBool(), header);

        MessageRowDelegate rows(f.state, model);
        rows.setRowWidth(800);
        const auto g = rows.geometry(1);
        QCOMPARE(g.avatar.isNull(), !header);
        QCOMPARE(g.name.isNull(), !header);
        // With or without the avatar, the text starts after its 32-pixel place and the 10-pixel gap.
        QCOMPARE(g.box.left(),
                 MessageRowDelegate::kInset + MessageRowDelegate::kAvatar + MessageRowDelegate::kAvatarGap);
    }

    void rowParts_data() {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<bool>("bubbles");
        QTest::addColumn<bool>("replyLine");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<int>("chips");
        QTest::newRow("plain") << QStringList{"m1|u2|hello|0"} << true << false << false << false << 0;
        QTest::newRow("reply to a loaded message")
            << QStringList{"m1|u2|hello|0", "m2|u3|yes|10|r=m1"} << true << true << false << false << 0;
        QTest::newRow("reply to a message not loaded")
            << QStringList{"m1|u2|hello|0", "m2|u3|yes|10|r=gone"} << true << false << false << false << 0;
        QTest::newRow("edited, flat") << QStringList{"m1|u2|hello|0", "m2|u2|fixed|10|e"} << false << false << true
                                      << false << 0;
        QTest::newRow("pending own") << QStringList{"m1|u2|hello|0", "local-1|u1|on its way|10|p"} << true << false
                                     << false << true << 0;
        QTest::newRow("reactions") << QStringList{"m1|u2|hello|0", "m2|u2|hi|10|x=👍:u1:u2,x=🔥:u3"} << true << false
                                   << false << false << 2;
    }
    void rowParts() {
        QFETCH(QStringList, list);
        QFETCH(bool, bubbles);
        QFETCH(bool, replyLine);
        QFETCH(bool, edited);
        QFETCH(bool, spinner);
        QFETCH(int, chips);
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.messagesByChannel[QStringLiteral("c1")] = messages(list);
        MessageListModel model(f.state, QStringLiteral("c1"));
        MessageRowDelegate rows(f.state, model);
        rows.setStyle(f.theme.tokens().copyWith({.bubbleStyle = bubbles}), QFont());
        rows.setTexts(QStringLiteral("(edited)"), QStringLiteral("Not sent"));
        rows.setRowWidth(800);
        const int last = model.rowCount() - 1;
        const auto g = rows.geometry(last);
        QCOMPARE(!g.replyLine.isNull(), replyLine);
        QCOMPARE(!g.edited.isNull(), edited);
        QCOMPARE(!g.spinner.isNull(), spinner);
        QCOMPARE(int(g.chips.size()), chips);
        if (replyLine) {
            QVERIFY(g.replyLine.bottom() < g.box.top());
            QVERIFY(g.replyLine.width() <= MessageRowDelegate::kReplyLineMax);
        }
        // The marks follow the text on its line.
        if (edited) QVERIFY(g.edited.left() > g.text.left() && g.edited.top() < g.text.bottom());
        if (chips) {
            QVERIFY(g.chips.front().second.top() > g.box.bottom());
            QCOMPARE(g.chips[1].second.left() - g.chips[0].second.right() - 1, MessageRowDelegate::kChipGap);
            QCOMPARE(rows.hitTest(last, g.chips[1].second.center()).emoji, QStringLiteral("🔥"));
        }
        QCOMPARE(rows.sizeHint({}, model.index(last)).height(), g.height);
    }

    void ownBubbleSitsRightWithoutHeader() {
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({"m1|u1|mine|0", "m2|u2|theirs|600"});
        MessageListModel model(f.state, QStringLiteral("c1"));
        MessageRowDelegate rows(f.state, model);
        rows.setRowWidth(800);
        rows.setStyle(f.theme.tokens().copyWith({.bubbleStyle = true}), QFont());
        auto own = rows.geometry(0);
        QVERIFY(own.bubble);
        QVERIFY(own.avatar.isNull() && own.name.isNull());
        QCOMPARE(own.box.right() + 1, 800 - MessageRowDelegate::kInset - MessageRowDelegate::kBubbleEndGap);
        QCOMPARE(rows.hitTest(0, own.box.center()).kind, MessageRowDelegate::Hit::None);

        rows.setStyle(f.theme.tokens().copyWith({.bubbleStyle = false}), QFont());
        own = rows.geometry(0);
        QVERIFY(!own.bubble);
        QVERIFY(!own.avatar.isNull() && !own.name.isNull());
        QCOMPARE(rows.hitTest(0, own.avatar.center()).kind, MessageRowDelegate::Hit::Author);
        QCOMPARE(rows.hitTest(0, own.name.center()).kind, MessageRowDelegate::Hit::Author);
    }

    void authorNames_data() {
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("name");
        QTest::newRow("member") << "u2"
                                << "bob";
        QTest::newRow("unknown, long id") << "0123456789abcdef"
                                          << "01234567";
        QTest::newRow("unknown, short id") << "u9x"
                                           << "u9x";
    }
    void authorNames() {
        QFETCH(QString, author);
        QFETCH(QString, name);
        ScreenFixture f;
        f.state.membersByServer[QStringLiteral("s1")] = {member("u2", "bob", -65536)};
        QCOMPARE(chat_rows::authorName(f.state, author), name);
        QCOMPARE(chat_rows::nameColorFor(f.state, author).has_value(), author == u"u2");
        if (author == u"u2") QCOMPARE(chat_rows::nameColorFor(f.state, author)->rgba(), 0xFFFF0000u);
    }

    // Authors of one channel whose names would look alike each show their tag, as in the member list; an author
    // alike to nobody among the channel's authors shows the name alone, whoever else is a member.
    void lookAlikeAuthorsShowTheirTags() {
        ScreenFixture f;
        std::vector<ServerMember> members;
        for (const auto& [id, name, tag] : {std::tuple{"u2", "bob", "0002"},
                                            {"u4", "bo\u200Bb", "0004"},
                                            {"u5", "b\u043Eb", "0005"},
                                            {"u6", "\u202Ebob", "0006"},
                                            {"u7", "amy", "0007"},
                                            {"u8", "amy", "0008"}})
            members.push_back(ServerMember::fromJson(Json{{"userId", id}, {"username", name}, {"tag", tag}}));
        members.push_back(ServerMember::fromJson(
            Json{{"userId", "u3"}, {"username", "robert"}, {"displayName", "bob"}, {"tag", "0003"}}));
        f.state.membersByServer[QStringLiteral("s1")] = members;
        f.state.messagesByChannel[QStringLiteral("c1")] =
            messages({"m1|u2|a|0", "m2|u3|b|1000", "m3|u4|c|2000", "m4|u5|d|3000", "m5|u6|e|4000", "m6|u7|f|5000"});
        const QHash<QString, QString> names =
            chat_rows::authorNames(f.state, {QStringLiteral("u2"), QStringLiteral("u3"), QStringLiteral("u4"),
                                             QStringLiteral("u5"), QStringLiteral("u6"), QStringLiteral("u7")});
        QCOMPARE(names.value(QStringLiteral("u2")), QStringLiteral("bob#0002"));
        QCOMPARE(names.value(QStringLiteral("u3")), QStringLiteral("bob#0003"));
        QCOMPARE(names.value(QStringLiteral("u4")), QStringLiteral("bob#0004"));
        QCOMPARE(names.value(QStringLiteral("u5")), QStringLiteral("b\u043Eb#0005"));
        QCOMPARE(names.value(QStringLiteral("u6")), QStringLiteral("bob#0006"));
        QCOMPARE(names.value(QStringLiteral("u7")), QStringLiteral("amy"));

        // The rows' headers use these names: each is as wide as its name with the tag.
        MessageListModel model(f.state, QStringLiteral("c1"));
        MessageRowDelegate rows(f.state, model);
        rows.setRowWidth(800);
        const QFont nameFont = chat_rows::pixelFont(QFont(), 14, QFont::DemiBold);
        const QStringList ids{"u2", "u3", "u4", "u5", "u6", "u7"};
        for (int row = 0; row < ids.size(); ++row) {
            const QString shown = names.value(ids[row]);
            QCOMPARE(rows.geometry(row).name.width(), int(std::ceil(QFontMetricsF(nameFont).horizontalAdvance(shown))));
        }
        // In another channel amy meets a look-alike of hers among the authors: both show their tags there.
        f.state.membersByServer[QStringLiteral("s1")].push_back(
            ServerMember::fromJson(Json{{"userId", "u9"}, {"username", "\u0430my"}, {"tag", "0009"}}));
        f.state.messagesByChannel[QStringLiteral("c2")] = messages({"n1|u7|f|0", "n2|u9|g|1000"});
        model.setChannelId(QStringLiteral("c2"));
        QCOMPARE(rows.geometry(0).name.width(),
                 int(std::ceil(QFontMetricsF(nameFont).horizontalAdvance(QStringLiteral("amy#0007")))));
    }

    // A reply shows its reply line once its target is in the list, however the target comes: with an older history
    // page, as an event, or back after it was gone; it loses it when the target goes.
    void replyLineFollowsItsTarget_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("shown");
        const QString target = QStringLiteral("m1|u2|the target|0"), reply = QStringLiteral("m5|u3|re|300|r=m1");
        const QString other = QStringLiteral("m4|u2|between|200");
        QTest::newRow("target with an older history page")
            << QStringList{other, reply} << QStringList{target, other, reply} << true;
        QTest::newRow("target arrives after the reply")
            << QStringList{other, reply} << QStringList{other, reply, QStringLiteral("m1|u2|the target|400")} << true;
        QTest::newRow("target deleted") << QStringList{target, other, reply} << QStringList{other, reply} << false;
        QTest::newRow("reply edited to another target")
            << QStringList{target, other, reply} << QStringList{target, other, "m5|u3|re|300|r=m4"} << true;
        QTest::newRow("reply edited to a target not loaded")
            << QStringList{target, other, reply} << QStringList{target, other, "m5|u3|re|300|r=m0"} << false;
    }
    void replyLineFollowsItsTarget() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, shown);
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.messagesByChannel[QStringLiteral("c1")] = messages(before);
        auto* view = f.show(new ChatView(f.context, textChannel()));
        MessageListView* list = view->messageList();
        MessageListModel& model = view->messageModel();
        auto& rows = *static_cast<MessageRowDelegate*>(list->itemDelegate());
        list->doItemsLayout();
        const int replyRow = model.rowOf(QStringLiteral("m5"));
        QCOMPARE(rows.geometry(replyRow).replyLine.isNull(), model.replyTargetAt(replyRow) == nullptr);
        f.state.messagesByChannel[QStringLiteral("c1")] = messages(after);
        f.state.notifyListeners();
        list->doItemsLayout();
        const int row = model.rowOf(QStringLiteral("m5"));
        const QVariant text = model.index(row).data(MessageListModel::ReplyTextRole);
        QCOMPARE(text.isValid(), shown);
        QCOMPARE(!rows.geometry(row).replyLine.isNull(), shown);
        if (shown) QCOMPARE(text.toString(), model.replyTargetAt(row)->plaintext);
        // Drawn as measured: the row's place in the list has the height of its geometry.
        QCOMPARE(list->visualRect(model.index(row)).height(), rows.geometry(row).height);
    }

    // What a long list costs is counted in rows: opening it, a message arriving, a density step and a change above
    // the view touch the rows on screen, the same at 200 rows as at 20,000.
    void aLongListCostsWhatIsOnScreen_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("200 rows") << 200;
        QTest::newRow("20,000 rows") << 20000;
    }
    void aLongListCostsWhatIsOnScreen() {
        QFETCH(int, count);
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.membersByServer[QStringLiteral("s1")] = {member("u2", "bob"), member("u3", "carol")};
        QStringList descriptions;
        for (int i = 0; i < count; ++i) {
            const char* author = i % 3 == 0 ? "u1" : (i % 3 == 1 ? "u2" : "u3");
            QString text = QStringLiteral("message %1 with some words to wrap").arg(i);
            if (i % 7 == 0)
                text += QStringLiteral(" and a much longer tail that runs over more than one line of the list");
            QString flags = i % 11 == 0 ? QStringLiteral("x=👍:u1:u2") : QString();
            if (i % 13 == 0 && i > 0) flags += QStringLiteral(",r=m%1").arg(i - 1);
            descriptions << QStringLiteral("m%1|%2|%3|%4|%5")
                                .arg(i)
                                .arg(QString::fromLatin1(author), text)
                                .arg(i * 200)
                                .arg(flags);
        }
        f.state.messagesByChannel[QStringLiteral("c1")] = messages(descriptions);
        ChannelTimeline& timeline = f.state.messagesByChannel[QStringLiteral("c1")];

        auto* view = f.show(new ChatView(f.context, textChannel()));
        MessageListView* list = view->messageList();
        MessageListModel& model = view->messageModel();
        auto& rows = *static_cast<MessageRowDelegate*>(list->itemDelegate());
        list->doItemsLayout();
        QCoreApplication::processEvents();
        list->doItemsLayout();
        // A row is at least 16 pixels high: the rows in view and a screen below, with a row either side.
        const int screen = 2 * list->viewport()->height() / 16 + 2;
        QCOMPARE(model.rowCount(), count);
        QVERIFY2(rows.textLayoutsBuilt() <= screen, qPrintable(QString::number(rows.textLayoutsBuilt())));
        QVERIFY(!rows.isMeasured(count - 1));
        // The heights are placed once per width the window gives the list while it settles (twice), none read.
        QVERIFY2(list->rowsPlaced() <= 2 * count + 2 * screen, qPrintable(QString::number(list->rowsPlaced())));
        QCOMPARE(model.rowsScanned(), 0);
        // Building the view, its first layout and paint read the rows on screen (a few times each: the row, the one
        // before it for the header, a reply's target), not the channel.
        QVERIFY2(model.rowsRead() <= 10 * screen, qPrintable(QString::number(model.rowsRead())));

        // Messages arriving at the end: each is placed alone, and only the first reads the rows for the index of
        // replies; none of them is measured while out of view.
        const qint64 placedBefore = list->rowsPlaced();
        const int layoutsBefore = rows.textLayoutsBuilt();
        for (int i = 0; i < 5; ++i) {
            timeline.append(message(QStringLiteral("n%1|u2|new %1|%2|r=m0").arg(i).arg(count * 200 + i)));
            f.state.notifyListeners();
            list->doItemsLayout();
        }
        QCOMPARE(model.rowCount(), count + 5);
        QVERIFY2(list->rowsPlaced() - placedBefore <= 5 * (screen + 1),
                 qPrintable(QString::number(list->rowsPlaced() - placedBefore)));
        // The first arrival reads one slice of rows for the index; later turns read the rest.
        QCOMPARE(model.rowsScanned(), qint64(std::min(count, MessageListModel::kIndexSlice)));
        QVERIFY(rows.textLayoutsBuilt() - layoutsBefore <= (count > screen ? 1 : 6));
        QVERIFY(!rows.isMeasured(count + 4) || count < screen);

        // A density step measures what is on screen again, not the list.
        const int beforeDensity = rows.textLayoutsBuilt();
        awaitTask(f.theme.apply(f.theme.tokens().copyWith({.messageDensity = 1.4})));
        list->doItemsLayout();
        QVERIFY2(rows.textLayoutsBuilt() - beforeDensity <= screen,
                 qPrintable(QString::number(rows.textLayoutsBuilt() - beforeDensity)));

        // Scrolled into the middle: rows come into view measured, and a row above the view that changes (its
        // height too) moves nothing on screen.
        QScrollBar* bar = list->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        list->doItemsLayout();
        const QModelIndex top = list->indexAt(QPoint(list->viewport()->width() / 2, 0));
        QVERIFY(top.isValid() && top.row() > 2);
        QVERIFY(rows.isMeasured(top.row()));
        const int topOffset = list->visualRect(top).top();
        const int above = top.row() - 2;
        timeline.replaceAt(
            above, message(QStringLiteral("%1|u2|%2|%3")
                               .arg(timeline[std::size_t(above)].id, QStringLiteral("now a long text ").repeated(40))
                               .arg(above * 200)));
        f.state.notifyListeners();
        list->doItemsLayout();
        QCOMPARE(list->indexAt(QPoint(list->viewport()->width() / 2, 0)), top);
        QCOMPARE(list->visualRect(top).top(), topOffset);
        // Each row was read for the index once (the arrivals too, when they came before the slices reached the
        // end), and never more than a slice of them in one turn.
        QTRY_VERIFY(model.repliesIndexed());
        QCOMPARE(model.rowsScanned(), qint64(count > MessageListModel::kIndexSlice ? count + 5 : count));
        QCOMPARE(model.mostRowsScannedInATurn(), std::min(count, MessageListModel::kIndexSlice));
        f.grab(nullptr, QStringLiteral("chat-long-list.png"));
    }

    // After a reset the index of replies is read a slice per turn, never the whole channel in one; a message that
    // changes before the slices reach the replies to it still has them marked, once the slices read them.
    void repliesAreIndexedInSlices_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("100 rows") << 100;
        QTest::newRow("100,000 rows") << 100000;
    }
    void repliesAreIndexedInSlices() {
        QFETCH(int, count);
        ScreenFixture f;
        f.state.currentUser = alice();
        QStringList descriptions;
        for (int i = 0; i < count; ++i) {
            const QString flags = i == count - 1 ? QStringLiteral("r=m0") : (i % 5 == 4 ? QStringLiteral("r=m1") : "");
            descriptions << QStringLiteral("m%1|u2|message %1|%2|%3").arg(i).arg(i * 10).arg(flags);
        }
        ChannelTimeline& timeline = f.state.messagesByChannel[QStringLiteral("c1")];
        timeline = messages(descriptions);
        MessageListModel model(f.state, QStringLiteral("c1"));
        std::set<int> changed;
        connect(&model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex& a, const QModelIndex& b) {
            for (int row = a.row(); row <= b.row(); ++row) changed.insert(row);
        });
        QCOMPARE(model.rowsScanned(), 0);
        // The target of the last row is edited: the first slice does not reach that row.
        auto edit = [&](const QString& text) {
            timeline.replaceAt(0, timeline[0].copyWith({.editedAt = kBase, .plaintext = text}));
        };
        edit(QStringLiteral("edited"));
        QVERIFY2(model.rowsScanned() <= MessageListModel::kIndexSlice,
                 qPrintable(QString::number(model.rowsScanned())));
        QTRY_VERIFY(model.repliesIndexed());
        QCOMPARE(model.rowsScanned(), qint64(count));
        QCOMPARE(model.mostRowsScannedInATurn(), std::min(count, MessageListModel::kIndexSlice));
        QVERIFY(changed.count(count - 1));
        QCOMPARE(model.index(count - 1).data(MessageListModel::ReplyTextRole).toString(), QStringLiteral("edited"));
        // Replies to other messages are not marked.
        QVERIFY(!changed.count(count - 2));
        // Once built, a change reads no row and marks its replies at once.
        changed.clear();
        edit(QStringLiteral("edited again"));
        QCOMPARE(model.rowsScanned(), qint64(count));
        QCOMPARE(changed, (std::set<int>{0, count - 1}));
    }

    // A message in view with thousands of distinct reactions: it is measured from the emoji's widths, only the chips
    // on screen are drawn, and a flood of reactions measures the row again once per frame, not once per reaction.
    void manyReactionsCostTheChipsInView() {
        constexpr int kDistinct = 5000;
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({"m1|u2|hello|0", "m2|u2|hi|10"});
        ChannelTimeline& timeline = f.state.messagesByChannel[QStringLiteral("c1")];
        auto* view = f.show(new ChatView(f.context, textChannel()));
        MessageListView* list = view->messageList();
        auto& rows = *static_cast<MessageRowDelegate*>(list->itemDelegate());
        list->doItemsLayout();
        QCoreApplication::processEvents();
        auto react = [&](int from, int to) {
            timeline.changeReactions(0, [&](Reactions& reactions) {
                for (int i = from; i < to; ++i) reactions[QStringLiteral("e%1").arg(i)].insert(QStringLiteral("u3"));
            });
        };
        react(0, kDistinct);
        list->doItemsLayout();
        list->viewport()->repaint();
        // A chip is at least 16 pixels wide and high: no more can be on screen.
        const QSize area = list->viewport()->size();
        const int onScreen = (area.width() / 16 + 1) * (area.height() / 16 + 1);
        QCOMPARE(rows.geometry(0).chips.size(), std::size_t(kDistinct));
        QVERIFY2(rows.emojiPicturesDrawn() <= onScreen, qPrintable(QString::number(rows.emojiPicturesDrawn())));

        // 200 more, one event each, within one frame: the row is laid out again once.
        const int layoutsBefore = rows.textLayoutsBuilt();
        const int picturesBefore = rows.emojiPicturesDrawn();
        for (int i = 0; i < 200; ++i) react(kDistinct + i, kDistinct + i + 1);
        list->doItemsLayout();
        list->viewport()->repaint();
        QCOMPARE(rows.geometry(0).chips.size(), std::size_t(kDistinct + 200));
        QVERIFY2(rows.textLayoutsBuilt() - layoutsBefore <= 1,
                 qPrintable(QString::number(rows.textLayoutsBuilt() - layoutsBefore)));
        // The chips on screen were drawn before; the new ones are at the end of the row, below the view.
        QVERIFY2(rows.emojiPicturesDrawn() - picturesBefore <= onScreen / 10,
                 qPrintable(QString::number(rows.emojiPicturesDrawn() - picturesBefore)));

        // A step of the corner radius keeps the emoji as they were measured and drawn (once the frames have measured
        // and drawn them all).
        QTRY_VERIFY_WITH_TIMEOUT((list->doItemsLayout(), list->viewport()->repaint(), !rows.emojiPending()), 60000);
        const int picturesBeforeStep = rows.emojiPicturesDrawn();
        awaitTask(f.theme.apply(f.theme.tokens().copyWith({.cornerRadius = f.theme.tokens().cornerRadius + 1})));
        list->doItemsLayout();
        list->viewport()->repaint();
        QCOMPARE(rows.emojiPicturesDrawn(), picturesBeforeStep);
    }
};

QTEST_MAIN(TestMessageList)
#include "test_message_list.moc"
