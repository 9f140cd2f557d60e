// The direct-message sidebar and the member list, on the state as the service filled it.

#include "people_scene.h"

#include "core/display_text.h"
#include "screens/sidebars/channel_sidebar.h"
#include "screens/sidebars/channel_tile.h"
#include "screens/sidebars/dm_list_model.h"
#include "screens/sidebars/home_sidebar.h"
#include "screens/sidebars/member_list_model.h"
#include "screens/sidebars/member_list_sidebar.h"
#include "screens/sidebars/person_row_delegate.h"
#include "support/screen_fixture.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include "support/qt_test.h"

using namespace person_row;

namespace {

QStringList titles(const QAbstractItemModel& model) {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) out << model.index(r, 0).data(TitleRole).toString();
    return out;
}

void clickRow(QListView* list, int row) {
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

ChannelModel dm(const QString& id) {
    return ChannelModel::fromJson({{"id", id.toStdString()}, {"type", "DM"}, {"name", "dm"}});
}

ServerModel plainServer() {
    return ServerModel::fromJson(scene::server("s1", "Base", Json::array({scene::channel("c1", "TEXT", 0)})));
}

}  // namespace

class SidebarsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void memberGroupsAndOrder();
    void memberRows_data();
    void memberRows();
    void memberTapOpensPopup();
    void memberNamesCannotPassForOthers_data();
    void memberNamesCannotPassForOthers();
    void dmRowsFollowAcceptedFriends();
    void dmMarks_data();
    void dmMarks();
    void dmTapOpensChannel();
    void dmTapFailureSelectsNothing();
    void friendsEntry();
    void rowsPaintTheStoredAvatar_data();
    void rowsPaintTheStoredAvatar();
    void namesUseTheRowWhenNothingTrails_data();
    void namesUseTheRowWhenNothingTrails();
    void longNamesKeepTheMarksInTheColumn_data();
    void longNamesKeepTheMarksInTheColumn();
};

void SidebarsTest::memberGroupsAndOrder() {
    ScreenFixture f;
    auto* sidebar = f.show(new MemberListSidebar(f.context, plainServer()));
    QAbstractItemModelTester tester(sidebar->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // No members loaded yet: the online heading stands alone with 0.
    QCOMPARE(titles(*sidebar->model()), QStringList{"ONLINE — 0"});

    f.state.membersByServer["s1"] = {
        scene::member("u1", "bob", "online"),
        scene::member("u2", "Zed", "idle"),
        scene::member("u3", "amy", "offline"),
        scene::member("u4", "Al", "dnd"),
        scene::member("u5", "x", "online", {{"nickname", "Bea"}}),
    };
    f.state.notifyListeners();
    // Capitals sort before lower case; idle and do-not-disturb count as online; the nickname decides the order.
    QCOMPARE(titles(*sidebar->model()), (QStringList{"ONLINE — 4", "Al", "Bea", "Zed", "bob", "OFFLINE — 1", "amy"}));
    f.grab(sidebar, "member-list.png");

    f.state.membersByServer["s1"] = {scene::member("u3", "amy", "offline")};
    f.state.notifyListeners();
    QCOMPARE(titles(*sidebar->model()), (QStringList{"ONLINE — 0", "OFFLINE — 1", "amy"}));

    // Another server's members are not this list's.
    f.state.membersByServer["s2"] = {scene::member("u9", "other", "online")};
    f.state.notifyListeners();
    QCOMPARE(titles(*sidebar->model()), (QStringList{"ONLINE — 0", "OFFLINE — 1", "amy"}));
}

// Names are shown without their hidden characters, cut to a sane length, and with the tag where two members would
// otherwise look the same; a member with a huge name costs the list no more than anyone else.
void SidebarsTest::memberNamesCannotPassForOthers_data() {
    QTest::addColumn<QString>("first");   // the second member's user name
    QTest::addColumn<QString>("second");  // the third member's user name
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("zero-width space") << QStringLiteral("bo\u200Bb") << "zed"
                                      << QStringList{"ONLINE — 3", "bob#0001", "bob#0002", "zed"};
    QTest::newRow("override") << QStringLiteral("\u202Ebob") << "zed"
                              << QStringList{"ONLINE — 3", "bob#0001", "bob#0002", "zed"};
    QTest::newRow("reversed look-alike") << QStringLiteral("\u202Eecila") << "alice"
                                         << QStringList{"ONLINE — 3", "alice", "bob", "ecila"};
    QTest::newRow("5 MB name") << QString(5'000'000, u'w') << "zed"
                               << QStringList{"ONLINE — 3", "bob", QString(64, u'w') + u'\u2026', "zed"};
}
void SidebarsTest::memberNamesCannotPassForOthers() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, expected);
    ScreenFixture f;
    auto* sidebar = f.show(new MemberListSidebar(f.context, plainServer()));
    f.state.membersByServer["s1"] = {
        scene::member("u1", "bob", "online", {{"tag", "0001"}}),
        scene::member("u2", first, "online", {{"tag", "0002"}}),
        scene::member("u3", second, "online", {{"tag", "0003"}}),
    };
    const qint64 before = display::unitsLooked();
    f.state.notifyListeners();
    sidebar->grab();  // the rows laid out and painted
    const qint64 looked = display::unitsLooked() - before;
    QCOMPARE(titles(*sidebar->model()), expected);
    // Only a prefix of each name is read; every row shown holds a bounded text.
    QVERIFY2(looked < 20'000, qPrintable(QStringLiteral("a refresh looked at %1 code units of names").arg(looked)));
    for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
        const QModelIndex index = sidebar->model()->index(row, 0);
        for (int role :
             {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(person_row::TitleRole), int(person_row::SubtitleRole)})
            QVERIFY2(index.data(role).toString().size() <= 8 * display::kMaxNameChars + 3,
                     qPrintable(QStringLiteral("row %1, role %2").arg(row).arg(role)));
    }
}

void SidebarsTest::memberRows_data() {
    QTest::addColumn<QString>("extra");  // JSON of the member's other keys
    QTest::addColumn<QString>("title");
    QTest::addColumn<QVariant>("colour");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QVariant>("subtitle");
    QTest::addColumn<QVariant>("emoji");

    const QVariant none;
    QTest::newRow("plain") << "{}"
                           << "ann" << none << 400 << none << none;
    QTest::newRow("display name") << R"({"displayName": "Ann B"})"
                                  << "Ann B" << none << 400 << none << none;
    QTest::newRow("empty nickname stays") << R"({"nickname": "", "displayName": "Ann B"})"
                                          << "" << none << 400 << none << none;
    QTest::newRow("role colour wins") << R"({"roleColor": -65536, "nameColor": -16711936})"
                                      << "ann" << QVariant(QColor(255, 0, 0)) << 600 << none << none;
    // Alpha 0 (a role colour stored as plain RGB) is drawn opaque.
    QTest::newRow("role colour without alpha") << R"({"roleColor": 10070715})"
                                               << "ann" << QVariant(QColor(0x99, 0xAA, 0xBB)) << 600 << none << none;
    QTest::newRow("name colour without alpha") << R"({"nameColor": 255})"
                                               << "ann" << QVariant(QColor(0, 0, 255)) << 600 << none << none;
    QTest::newRow("name colour") << R"({"nameColor": -16711936})"
                                 << "ann" << QVariant(QColor(0, 255, 0)) << 600 << none << none;
    QTest::newRow("status with emoji") << R"({"customStatus": "  busy ", "statusEmoji": "🔥"})"
                                       << "ann" << none << 400 << QVariant(QStringLiteral("🔥   busy").trimmed())
                                       << none;
    QTest::newRow("status without emoji") << R"({"customStatus": "busy"})"
                                          << "ann" << none << 400 << QVariant(QStringLiteral("busy")) << none;
    QTest::newRow("empty status hidden") << R"({"customStatus": "", "statusEmoji": "🔥"})"
                                         << "ann" << none << 400 << none << none;
    QTest::newRow("first badge") << R"({"badges": [
            {"id": "b1", "key": "k1", "name": "A", "description": "", "icon": "⭐", "color": 0},
            {"id": "b2", "key": "k2", "name": "B", "description": "", "icon": "🛡", "color": 0}]})"
                                 << "ann" << none << 400 << none << QVariant(QStringLiteral("⭐"));
}

void SidebarsTest::memberRows() {
    QFETCH(QString, extra);
    QFETCH(QString, title);
    QFETCH(QVariant, colour);
    QFETCH(int, weight);
    QFETCH(QVariant, subtitle);
    QFETCH(QVariant, emoji);

    ScreenFixture f;
    auto* sidebar = f.show(new MemberListSidebar(f.context, plainServer()));
    f.state.membersByServer["s1"] = {scene::member("u1", "ann", "online", json::parse(extra.toUtf8()))};
    f.state.notifyListeners();
    const QModelIndex row = sidebar->model()->index(1, 0);
    QCOMPARE(row.data(TitleRole).toString(), title);
    QCOMPARE(row.data(TitleColorRole).isValid(), colour.isValid());
    if (colour.isValid()) QCOMPARE(row.data(TitleColorRole).value<QColor>(), colour.value<QColor>());
    QCOMPARE(row.data(TitleWeightRole).toInt(), weight);
    QCOMPARE(row.data(SubtitleRole), subtitle);
    QCOMPARE(Trailing(row.data(TrailingRole).toInt()), emoji.isValid() ? Trailing::emoji : Trailing::none);
    QCOMPARE(row.data(EmojiRole), emoji);
}

void SidebarsTest::memberTapOpensPopup() {
    scene::OpenedTargets targets;
    ScreenFixture f;
    targets.recordOn(f.context);
    auto* sidebar = f.show(new MemberListSidebar(f.context, plainServer()));
    f.state.membersByServer["s1"] = {scene::member("u1", "ann", "online"), scene::member("u2", "bo", "offline")};
    f.state.notifyListeners();
    clickRow(sidebar->list(), 0);  // the heading opens nothing
    clickRow(sidebar->list(), 3);
    QCOMPARE(targets.opened, QStringList{"popup:u2"});
}

void SidebarsTest::dmRowsFollowAcceptedFriends() {
    ScreenFixture f;
    f.state.friends = {
        scene::entry("f1", "accepted", "incoming", scene::user("u1", "ann", {{"status", "offline"}})),
        scene::entry("f2", "pending", "incoming", scene::user("u2", "bo")),
        scene::entry("f3", "pending", "outgoing", scene::user("u3", "cy")),
        scene::entry(
            "f4", "accepted", "outgoing",
            scene::user("u4", "dee", {{"displayName", "Dee"}, {"customStatus", "away "}, {"statusEmoji", "🌙"}})),
        scene::entry("f5", "blocked", "incoming", scene::user("u5", "eve")),
    };
    // A channel whose peer is no accepted friend gets no row.
    f.state.dmChannels = {dm("d9")};
    f.state.dmPeerByChannel["d9"] = "u2";
    f.state.presence["u4"] = PresenceStatus::dnd;
    auto* sidebar = f.show(new HomeSidebar(f.context, std::nullopt, {}, {}));
    QAbstractItemModelTester tester(sidebar->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(titles(*sidebar->model()), (QStringList{"ann", "Dee"}));
    const QModelIndex dee = sidebar->model()->index(1, 0);
    QCOMPARE(dee.data(SubtitleRole).toString(), QStringLiteral("🌙 away"));
    QVERIFY(!sidebar->model()->index(0, 0).data(SubtitleRole).isValid());
    // Presence: the map first, else the record's own.
    QCOMPARE(sidebar->model()->rowAt(0).presence, PresenceStatus::offline);
    QCOMPARE(sidebar->model()->rowAt(1).presence, PresenceStatus::dnd);
    f.grab(sidebar, "dm-sidebar.png");
}

void SidebarsTest::dmMarks_data() {
    QTest::addColumn<bool>("opened");  // the channel was opened in this run
    QTest::addColumn<bool>("unread");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("ringing");
    QTest::addColumn<bool>("selectedId");  // the sidebar is built with the channel's id
    QTest::addColumn<int>("trailing");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("selected");

    QTest::newRow("not opened: no marks")
        << false << true << 5 << true << true << int(Trailing::none) << false << false;
    QTest::newRow("read") << true << false << 0 << false << false << int(Trailing::none) << false << false;
    QTest::newRow("unread without count: dot")
        << true << true << 0 << false << false << int(Trailing::dot) << true << false;
    QTest::newRow("count") << true << true << 3 << false << false << int(Trailing::count) << true << false;
    QTest::newRow("ringing hides the count")
        << true << true << 3 << true << false << int(Trailing::ringing) << true << false;
    QTest::newRow("selected") << true << false << 0 << false << true << int(Trailing::none) << false << true;
}

void SidebarsTest::dmMarks() {
    QFETCH(bool, opened);
    QFETCH(bool, unread);
    QFETCH(int, count);
    QFETCH(bool, ringing);
    QFETCH(bool, selectedId);
    QFETCH(int, trailing);
    QFETCH(bool, bold);
    QFETCH(bool, selected);

    ScreenFixture f;
    f.state.friends = {scene::entry("f1", "accepted", "incoming", scene::user("u1", "ann"))};
    // The marks live under the channel id whether or not the channel is known.
    if (unread) f.state.lastMessageAt["d1"] = scene::clockTime(f.clock);
    f.state.unreadByChannel["d1"] = count;
    if (ringing) f.state.ringingCalls.insert("d1");
    if (opened) {
        f.state.dmChannels = {dm("d0"), dm("d1")};
        f.state.dmPeerByChannel["d0"] = "u7";
        f.state.dmPeerByChannel["d1"] = "u1";
    }
    auto* sidebar =
        f.show(new HomeSidebar(f.context, selectedId ? std::optional<QString>("d1") : std::nullopt, {}, {}));
    const QModelIndex row = sidebar->model()->index(0, 0);
    QCOMPARE(row.data(TrailingRole).toInt(), trailing);
    QCOMPARE(row.data(TitleWeightRole).toInt() == QFont::Bold, bold);
    QCOMPARE(row.data(SelectedRole).toBool(), selected);
    if (trailing == int(Trailing::count)) QCOMPARE(row.data(CountRole).toInt(), count);
    f.grab(sidebar, QStringLiteral("dm-mark-%1.png").arg(QTest::currentDataTag()).replace(' ', '-').replace(':', ""));
}

void SidebarsTest::dmTapOpensChannel() {
    ScreenFixture f;
    f.state.friends = {scene::entry("f1", "accepted", "incoming", scene::user("u1", "ann"))};
    f.state.lastMessageAt["d1"] = scene::clockTime(f.clock, -5);
    f.service.reply("POST", "/dms", scripted::Reply::json(200, {{"id", "d1"}, {"type", "DM"}, {"name", "ann"}}));
    std::vector<QString> opened;
    auto* sidebar = f.show(new HomeSidebar(f.context, std::nullopt, {}, [&](const ChannelModel& c) {
        // By the time the shell hears of it, the channel is read.
        QVERIFY(!f.state.isChannelUnread(c.id));
        opened.push_back(c.id);
    }));
    // Not opened in this run: the row shows no unread mark yet.
    QCOMPARE(sidebar->model()->index(0, 0).data(TrailingRole).toInt(), int(Trailing::none));
    clickRow(sidebar->list(), 0);
    QTRY_COMPARE(opened.size(), std::size_t(1));
    QCOMPARE(opened.front(), QStringLiteral("d1"));
    QCOMPARE(f.service.requestsTo("POST", "/dms").at(0).json(), Json({{"userId", "u1"}}));
    // From now on the row follows the channel.
    sidebar->setSelectedChannelId("d1");
    QVERIFY(sidebar->model()->index(0, 0).data(SelectedRole).toBool());
    f.state.lastMessageAt["d1"] = scene::clockTime(f.clock, 60);
    f.state.unreadByChannel["d1"] = 2;
    f.state.notifyListeners();
    QCOMPARE(sidebar->model()->index(0, 0).data(TrailingRole).toInt(), int(Trailing::count));
}

void SidebarsTest::dmTapFailureSelectsNothing() {
    ScreenFixture f;
    f.state.friends = {scene::entry("f1", "accepted", "incoming", scene::user("u1", "ann"))};
    f.state.lastMessageAt["d1"] = scene::clockTime(f.clock);
    f.service.reply("POST", "/dms", scripted::Reply::error(403, "forbidden"));
    int opened = 0;
    auto* sidebar = f.show(new HomeSidebar(f.context, std::nullopt, {}, [&](const ChannelModel&) { ++opened; }));
    clickRow(sidebar->list(), 0);
    QTRY_COMPARE(f.service.requestsTo("POST", "/dms").size(), std::size_t(1));
    QTest::qWait(50);
    QCOMPARE(opened, 0);
    QVERIFY(f.state.lastReadAt.find("d1") == f.state.lastReadAt.end());
    QVERIFY(f.state.dmChannels.empty());
}

void SidebarsTest::friendsEntry() {
    ScreenFixture f("de");
    int friendsTaps = 0;
    auto* sidebar = f.show(new HomeSidebar(f.context, std::nullopt, [&] { ++friendsTaps; }, {}));
    QCOMPARE(sidebar->friendsEntry()->text(), QStringLiteral("Freunde"));
    QVERIFY(sidebar->friendsEntry()->property("selected").toBool());
    // A language change reaches the open sidebar.
    f.setLanguage("pl");
    QTRY_COMPARE(sidebar->friendsEntry()->text(), QStringLiteral("Znajomi"));
    QTest::mouseClick(sidebar->friendsEntry(), Qt::LeftButton);
    QCOMPARE(friendsTaps, 1);
    // The heading under the entry keeps its place whether the entry is selected or not.
    const auto headingAt = [&] {
        QCoreApplication::processEvents();
        auto* heading = sidebar->findChild<QLabel*>(QStringLiteral("dmHeading"));
        return QRect(heading->mapTo(sidebar, QPoint()), heading->size());
    };
    const QRect selectedAt = headingAt();
    const QRect entrySelected = sidebar->friendsEntry()->geometry();
    sidebar->setSelectedChannelId("d1");
    QVERIFY(!sidebar->friendsEntry()->property("selected").toBool());
    QCOMPARE(headingAt(), selectedAt);
    QCOMPARE(sidebar->friendsEntry()->geometry(), entrySelected);
    sidebar->setSelectedChannelId(std::nullopt);
    QCOMPARE(headingAt(), selectedAt);
}

void SidebarsTest::rowsPaintTheStoredAvatar_data() {
    QTest::addColumn<bool>("members");
    QTest::newRow("member row") << true;
    QTest::newRow("direct-message row") << false;
}

// The rows draw the person's stored avatar colour, not the accent of a plain letter circle.
void SidebarsTest::rowsPaintTheStoredAvatar() {
    QFETCH(bool, members);
    ScreenFixture f;
    const Json extra = {{"avatarColor", qint64(qint32(0xFF2E7D32))}};
    QListView* list = nullptr;
    int row = 0;
    if (members) {
        f.state.membersByServer["s1"] = {scene::member("u1", "ann", "online", extra)};
        list = f.show(new MemberListSidebar(f.context, plainServer()))->list();
        row = 1;
    } else {
        f.state.friends = {scene::entry("f1", "accepted", "incoming", scene::user("u1", "ann", extra))};
        f.state.dmChannels = {dm("d1")};
        f.state.dmPeerByChannel["d1"] = "u1";
        list = f.show(new HomeSidebar(f.context, std::nullopt, {}, {}))->findChild<QListView*>("dmList");
    }
    QVERIFY(list);
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    const QImage image = list->viewport()->grab().toImage();
    // Along the row's middle line, left of the title: the avatar's own fill.
    const int y = rect.center().y() - 8;
    int filled = 0;
    for (int x = rect.left(); x < rect.left() + 60; ++x) {
        if (image.pixelColor(x, y).rgb() == QColor(0x2E7D32).rgb()) ++filled;
    }
    QVERIFY2(filled >= 10, qPrintable(QString::number(filled)));
}

void SidebarsTest::namesUseTheRowWhenNothingTrails_data() {
    rowsPaintTheStoredAvatar_data();
}

// A row without a trailing mark gives its name the room up to the row's end: a name too long for the column is cut
// there, not 40 pixels before it.
void SidebarsTest::namesUseTheRowWhenNothingTrails() {
    QFETCH(bool, members);
    ScreenFixture f;
    f.window.resize(220, 400);
    const QString name = QStringLiteral("Carol Longname-Smith of the Base Camp");
    QListView* list = nullptr;
    int row = 0;
    if (members) {
        f.state.membersByServer["s1"] = {scene::member("u1", name, "online")};
        list = f.show(new MemberListSidebar(f.context, plainServer()))->list();
        row = 1;
    } else {
        f.state.friends = {scene::entry("f1", "accepted", "incoming", scene::user("u1", name))};
        f.state.dmChannels = {dm("d1")};
        f.state.dmPeerByChannel["d1"] = "u1";
        list = f.show(new HomeSidebar(f.context, std::nullopt, {}, {}))->findChild<QListView*>("dmList");
    }
    QVERIFY(list);
    QCoreApplication::processEvents();
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    const QImage image = list->viewport()->grab().toImage();
    const QRgb ground = image.pixel(rect.right() - 1, rect.top() + 1);
    int inkRight = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left() + 60; x <= rect.right(); ++x)
            if (image.pixel(x, y) != ground) inkRight = std::max(inkRight, x);
    QVERIFY2(inkRight > rect.right() - 40 && inkRight <= rect.right(),
             qPrintable(QStringLiteral("the name ends at x %1 of a row ending at %2").arg(inkRight).arg(rect.right())));
}

namespace {

// What trails a name in a side column, and where the column shows it.
enum class Mark { categoryAdd, participantMuted, serverButtons, signOut, channelDot, dmDot, dmCount, memberBadge };

// The longest name the service gives (64 characters), in wide letters.
QString longName(int length = 64) {
    return QString(length, u'W');
}

// Pixels of `colour` (within a small distance) in `image` inside `box`.
int pixelsLike(const QImage& image, const QRect& box, const QColor& colour) {
    int n = 0;
    for (int y = std::max(0, box.top()); y <= std::min(image.height() - 1, box.bottom()); ++y)
        for (int x = std::max(0, box.left()); x <= std::min(image.width() - 1, box.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) < 60)
                ++n;
        }
    return n;
}

}  // namespace

void SidebarsTest::longNamesKeepTheMarksInTheColumn_data() {
    QTest::addColumn<Mark>("mark");
    QTest::newRow("category: its add button") << Mark::categoryAdd;
    QTest::newRow("voice participant: the mute mark") << Mark::participantMuted;
    QTest::newRow("server name: settings and add buttons") << Mark::serverButtons;
    QTest::newRow("user bar: the sign-out button") << Mark::signOut;
    QTest::newRow("channel: the unread dot") << Mark::channelDot;
    QTest::newRow("direct message: the unread dot") << Mark::dmDot;
    QTest::newRow("direct message: the count") << Mark::dmCount;
    QTest::newRow("member: the badge") << Mark::memberBadge;
}

// A 240-pixel column (the sidebar's width in a wide window) with 64-character names: every mark after a name stays
// inside the column, the name giving up its end instead.
void SidebarsTest::longNamesKeepTheMarksInTheColumn() {
    QFETCH(Mark, mark);
    ScreenFixture f;
    constexpr int kColumn = 240;
    f.window.resize(kColumn, 600);
    const QString name = longName();
    f.state.currentUser = AppUser::fromJson(scene::user("u0", "me", {{"displayName", name.toStdString()}}));
    const QDateTime now = scene::clockTime(f.clock);
    QWidget* sidebar = nullptr;
    QWidget* markWidget = nullptr;
    QString rowName = QStringLiteral("row");
    switch (mark) {
        case Mark::categoryAdd:
        case Mark::participantMuted:
        case Mark::serverButtons:
        case Mark::signOut:
        case Mark::channelDot: {
            f.state.voiceStatesByChannel["v1"] = {VoiceParticipant{
                .userId = "u1", .username = longName(59), .tag = "0001", .muted = true, .deafened = false}};
            f.state.lastMessageAt["long"] = now;
            const Json channels = Json::array({scene::channel("cat", "CATEGORY", 0, nullptr, name),
                                               scene::channel("v1", "VOICE", 0, "cat", QStringLiteral("Lounge")),
                                               scene::channel("long", "TEXT", 1, "cat", name)});
            auto* channelSidebar = f.show(new ChannelSidebar(
                f.context, ServerModel::fromJson(scene::server("s1", name, channels)), std::nullopt, {}));
            sidebar = channelSidebar;
            if (mark == Mark::categoryAdd) markWidget = sidebar->findChild<QWidget*>("categoryAdd");
            if (mark == Mark::participantMuted) markWidget = sidebar->findChild<QWidget*>("participantMuted");
            if (mark == Mark::serverButtons) markWidget = sidebar->findChild<QWidget*>("createChannelButton");
            if (mark == Mark::signOut) markWidget = sidebar->findChild<QWidget*>("signOutButton");
            // Nothing in the list is wider than its column: it cannot scroll sideways.
            auto* scroll = sidebar->findChild<QScrollArea*>("channelScroll");
            QVERIFY2(scroll->widget()->width() <= scroll->viewport()->width(),
                     qPrintable(QStringLiteral("list %1 wide in a %2 column")
                                    .arg(scroll->widget()->width())
                                    .arg(scroll->viewport()->width())));
            break;
        }
        case Mark::dmDot:
        case Mark::dmCount: {
            f.state.friends = {scene::entry("f1", "accepted", "incoming", scene::user("u1", name))};
            f.state.dmChannels = {dm("d1")};
            f.state.dmPeerByChannel["d1"] = "u1";
            f.state.lastMessageAt["d1"] = now;
            f.state.unreadByChannel["d1"] = mark == Mark::dmCount ? 7 : 0;
            sidebar = f.show(new HomeSidebar(f.context, std::nullopt, {}, {}));
            break;
        }
        case Mark::memberBadge: {
            const Json badge = {{"id", "b1"},        {"key", "star"}, {"name", "Star"},
                                {"description", ""}, {"icon", "⭐"},   {"color", -10983950}};
            f.state.membersByServer["s1"] = {scene::member("u1", name, "online", {{"badges", Json::array({badge})}})};
            sidebar = f.show(new MemberListSidebar(f.context, plainServer()));
            break;
        }
    }
    QCoreApplication::processEvents();
    const QImage image = f.grab(&f.window, QStringLiteral("long-names-%1.png").arg(int(mark)));
    QCOMPARE(f.window.width(), kColumn);
    const QRect column(0, 0, kColumn, f.window.height());
    if (mark == Mark::categoryAdd || mark == Mark::participantMuted || mark == Mark::serverButtons ||
        mark == Mark::signOut) {
        QVERIFY(markWidget);
        QVERIFY(markWidget->isVisibleTo(&f.window));
        const QRect at(markWidget->mapTo(&f.window, QPoint(0, 0)), markWidget->size());
        QVERIFY2(column.contains(at) && at.width() > 0,
                 qPrintable(
                     QStringLiteral("the mark at %1..%2 of a %3 column").arg(at.left()).arg(at.right()).arg(kColumn)));
        return;
    }
    // Painted marks: the mark's colour in the column's last 36 pixels, on the row's line.
    QRect band;
    QColor colour = QColor::fromRgba(f.theme.tokens().accent);
    if (mark == Mark::channelDot) {
        ChannelTile* tile = nullptr;
        for (auto* t : sidebar->findChildren<ChannelTile*>())
            if (t->channel().id == u"long") tile = t;
        QVERIFY(tile && tile->isUnread());
        band = QRect(tile->mapTo(&f.window, QPoint(0, 0)), tile->size());
    } else {
        auto* list = sidebar->findChild<QListView*>();
        const int row = mark == Mark::memberBadge ? 1 : 0;
        band = QRect(list->viewport()->mapTo(&f.window, QPoint(0, 0)), QSize(1, 1));
        band = list->visualRect(list->model()->index(row, 0)).translated(band.topLeft());
    }
    const QRect tail(kColumn - 36, band.top(), 36, band.height());
    int found = pixelsLike(image, tail, colour);
    if (mark == Mark::memberBadge) {
        // The badge's emoji, in colour.
        found = 0;
        for (int y = tail.top(); y <= tail.bottom(); ++y)
            for (int x = tail.left(); x <= tail.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.hsvSaturation() > 120 && c.value() > 120) ++found;
            }
    }
    QVERIFY2(found >= 12, qPrintable(QStringLiteral("%1 pixels of the mark in the column's end").arg(found)));
}

QTEST_MAIN(SidebarsTest)
#include "test_sidebars.moc"
