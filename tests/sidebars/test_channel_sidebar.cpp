// The channel sidebar: channels by category, voice participants, unread marks, collapsing, dragging channels
// between categories, channel creation, the header's entries and the user bar.

#include "people_scene.h"

#include "screens/sidebars/channel_sidebar.h"
#include "screens/sidebars/channel_tile.h"
#include "support/await_task.h"
#include "support/screen_fixture.h"

#include <QLabel>
#include <QToolButton>
#include "support/qt_test.h"

namespace {

// Uncategorised c2 (pos 2) and c1 (pos 1); categories B (pos 5) and A (pos 3); "orphan" (pos 4) names a category
// that does not exist, so it is listed with the uncategorised ones.
Json channels() {
    // The array is not in display order, so the order shown comes from the sidebar's sorting:
    // uncategorised first by position (c1 1, c2 2, orphan 4), then categories by position (Alpha 3
    // before Beta 5), each followed by its own channels by position (t3 0 before v1 1).
    return Json::array({
        scene::channel("catB", "CATEGORY", 5, nullptr, "Beta"),
        scene::channel("c2", "TEXT", 2),
        scene::channel("v1", "VOICE", 1, "catA", "Lounge"),
        scene::channel("catA", "CATEGORY", 3, nullptr, "Alpha"),
        scene::channel("c1", "TEXT", 1),
        scene::channel("t3", "TEXT", 0, "catA"),
        scene::channel("orphan", "TEXT", 4, "gone"),
        scene::channel("t4", "TEXT", 9, "catB"),
    });
}

// One server s1 holding the channels above, with u0 as owner.
ServerModel server() {
    return ServerModel::fromJson(scene::server("s1", "Base camp", channels()));
}

// What the list shows, top to bottom: "#id" for tiles, "[NAME]" for headers, "~name" for participants. Rows on their
// way out are hidden.
QStringList shown(ChannelSidebar* sidebar) {
    QStringList out;
    // Rows are read from the channelList widget's layout, so the order returned is the layout's
    // order.
    QWidget* list = sidebar->findChild<QWidget*>("channelList");
    auto* layout = list->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        // Layout items without a widget, such as spacers, and hidden rows are skipped.
        if (!w || w->isHidden()) continue;
        // Tiles are recognised by type, headers and participants by object name; any other widget
        // adds nothing.
        if (auto* tile = qobject_cast<ChannelTile*>(w))
            out << "#" + tile->channel().id;
        else if (w->objectName() == "categoryHeader")
            out << "[" + w->findChild<QLabel*>("categoryName")->text() + "]";
        else if (w->objectName() == "voiceParticipant") {
            QString line = "~" + w->findChild<QLabel*>("participantName")->text();
            // A participant counts as muted when it has a participantMuted child at all, whether
            // visible or not.
            if (w->findChild<QWidget*>("participantMuted")) line += " (muted)";
            out << line;
        }
    }
    return out;
}

// First visible tile for the id, so tiles on their way out are ignored; null when there is none.
ChannelTile* tile(ChannelSidebar* sidebar, const QString& id) {
    for (auto* t : sidebar->findChildren<ChannelTile*>()) {
        if (t->channel().id == id && !t->isHidden()) return t;
    }
    return nullptr;
}

// The header is matched by the text of its categoryName label, so callers pass ALPHA, not Alpha.
QWidget* header(ChannelSidebar* sidebar, const QString& name) {
    for (auto* w : sidebar->findChildren<QWidget*>("categoryHeader")) {
        if (!w->isHidden() && w->findChild<QLabel*>("categoryName")->text() == name) return w;
    }
    return nullptr;
}

// First visible root drop zone, the target for moving a channel out of its category.
QWidget* rootZone(ChannelSidebar* sidebar) {
    for (auto* w : sidebar->findChildren<QWidget*>("rootDropZone")) {
        if (!w->isHidden()) return w;
    }
    return nullptr;
}

// Presses on `from`, holds for `heldMs` of virtual time, moves onto `to` and lets go there.
void drag(ScreenFixture& f, QWidget* from, QWidget* to, int heldMs = 500) {
    const QPoint start = from->rect().center();
    QTest::mousePress(from, Qt::LeftButton, {}, start);
    // Virtual time passes on the fixture's clock; the default 500 ms is what the dragging tests
    // use, while dragMovesChannel passes 300 to get no drag.
    f.clock.advance(std::chrono::milliseconds(heldMs));
    // Lets timers due at the advanced time fire, so the tile can enter drag mode before it moves.
    QCoreApplication::processEvents();
    // The centre of to in from's coordinates: from still has the press, so the move and the
    // release are delivered to it.
    const QPoint target = from->mapFromGlobal(to->mapToGlobal(to->rect().center()));
    // A hand-built move event carries LeftButton as held and NoButton as the changing button, as a
    // real drag move does.
    QMouseEvent move(QEvent::MouseMove, target, from->mapToGlobal(target), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(from, &move);
    QTest::mouseRelease(from, Qt::LeftButton, {}, target);
    // Runs the work that follows the drop, such as sending the move request.
    QCoreApplication::processEvents();
}

}  // namespace

// Slots are declared here and defined below; QtTest runs them in the order of declaration.
class ChannelSidebarTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsChannelsByCategory();
    void unreadOnlyForTextChannels();
    void tapSelects();
    void pressSurvivesTraffic_data();
    void pressSurvivesTraffic();
    void dragSurvivesTraffic_data();
    void dragSurvivesTraffic();
    void rowsAreKeptAcrossUpdates_data();
    void rowsAreKeptAcrossUpdates();
    void collapsedCategoryStillTakesDrops();
    void dragMovesChannel();
    void moveRules_data();
    void moveRules();
    void failedMoveSkipsRefresh();
    void createChannel_data();
    void createChannel();
    void headerAndUserBar();
    void signOut();
};

void ChannelSidebarTest::listsChannelsByCategory() {
    ScreenFixture f;
    // Two participants in v1, one muted and one deafened; only the muted one gets a marker from
    // shown().
    f.state.voiceStatesByChannel["v1"] = {
        VoiceParticipant{.userId = "u1", .username = "ann", .tag = "0001", .muted = true, .deafened = false},
        VoiceParticipant{.userId = "u2", .username = "bo", .tag = "0002", .muted = false, .deafened = true},
    };
    // No selected channel and an empty tap handler.
    auto* sidebar = f.show(new ChannelSidebar(f.context, server(), std::nullopt, {}));
    QCOMPARE(shown(sidebar), (QStringList{"#c1", "#c2", "#orphan", "[ALPHA]", "#t3", "#v1", "~ann#0001 (muted)",
                                          "~bo#0002", "[BETA]", "#t4"}));
    // The grabbed screenshot is saved but not compared here.
    f.grab(sidebar, "channel-sidebar.png");
}

void ChannelSidebarTest::unreadOnlyForTextChannels() {
    ScreenFixture f;
    // The fixture clock's present, against which the read marks are compared.
    const QDateTime now = scene::clockTime(f.clock);
    // c1 has a message and no read mark, v1 is a voice channel with a message, and c2 was read one
    // second after its last message.
    f.state.lastMessageAt["c1"] = now;
    f.state.lastMessageAt["v1"] = now;
    f.state.lastMessageAt["c2"] = now;
    f.state.lastReadAt["c2"] = now.addSecs(1);
    auto* sidebar = f.show(new ChannelSidebar(f.context, server(), std::nullopt, {}));
    QVERIFY(tile(sidebar, "c1")->isUnread());
    QVERIFY(!tile(sidebar, "c2")->isUnread());
    // The voice channel, with a message and no read mark, is still not unread.
    QVERIFY(!tile(sidebar, "v1")->isUnread());
    f.grab(sidebar, "channel-sidebar-unread.png");
}

void ChannelSidebarTest::tapSelects() {
    ScreenFixture f;
    std::vector<QString> taps;
    // Declared before the handler so the callback can reach the sidebar it belongs to.
    ChannelSidebar* sidebar = nullptr;
    sidebar = f.show(new ChannelSidebar(f.context, server(), std::nullopt, [&](const ChannelModel& c) {
        taps.push_back(c.id);
        // As the shell does: the selection comes back and the channel is marked read, which rebuilds the list.
        sidebar->setSelectedChannel(c);
        f.state.markChannelRead(c.id);
    }));
    // A quick click with no time passing is a tap.
    QTest::mouseClick(tile(sidebar, "t3"), Qt::LeftButton);
    QCOMPARE(taps, std::vector<QString>{"t3"});
    // The selection holds through the rebuild caused by markChannelRead.
    QVERIFY(tile(sidebar, "t3")->isSelected());
    QVERIFY(!tile(sidebar, "c1")->isSelected());
    // A long press is no tap.
    drag(f, tile(sidebar, "c1"), tile(sidebar, "c1"));
    QCOMPARE(taps.size(), std::size_t(1));
}

namespace {

// Something that reaches the sidebar between a press and its release.
void happen(ScreenFixture& f, const QString& what) {
    // Each branch feeds the state one kind of live update, arriving while a press or drag is in
    // progress.
    if (what == "presence")
        f.state._onPresenceUpdate(Json({{"userId", "u7"}, {"status", "idle"}}));
    else if (what == "typing")
        f.state._onTyping(Json({{"channelId", "c1"}, {"userId", "u7"}}));
    else if (what == "voice")
        f.state._onVoiceStateUpdate(Json({{"channelId", "v1"}, {"userId", "u7"}, {"username", "cy"}, {"tag", "0007"}}));
    else if (what == "theme") {
        ThemeTokens tokens = f.theme.tokens();
        // The accent is changed so apply has a new token set to push.
        tokens.accent = 0xFF00897B;
        awaitTask(f.theme.apply(tokens));
    } else if (what == "locale")
        f.setLanguage("de");
    else
        QFAIL("unknown event");
}

void addEvents() {
    QTest::addColumn<QString>("event");
    // One row per event, named after it, shared by the press test and the drag test.
    for (const char* event : {"presence", "typing", "voice", "theme", "locale"}) QTest::newRow(event) << event;
}

}  // namespace

void ChannelSidebarTest::pressSurvivesTraffic_data() {
    addEvents();
}

void ChannelSidebarTest::pressSurvivesTraffic() {
    QFETCH(QString, event);
    ScreenFixture f;
    // The sidebar's server is also in state.servers, so state updates carry the same server back
    // to it.
    f.state.servers = {server()};
    std::vector<QString> taps;
    auto* sidebar = f.show(
        new ChannelSidebar(f.context, server(), std::nullopt, [&](const ChannelModel& c) { taps.push_back(c.id); }));
    ChannelTile* pressed = tile(sidebar, "t3");
    QTest::mousePress(pressed, Qt::LeftButton, {}, pressed->rect().center());
    happen(f, event);
    QCoreApplication::processEvents();
    // The tile under the press must be the same widget after the update, or its release would land
    // on a widget no longer shown.
    QCOMPARE(tile(sidebar, "t3"), pressed);
    QTest::mouseRelease(pressed, Qt::LeftButton, {}, pressed->rect().center());
    // The release completes exactly one tap, on t3.
    QCOMPARE(taps, std::vector<QString>{"t3"});
}

void ChannelSidebarTest::dragSurvivesTraffic_data() {
    addEvents();
}

void ChannelSidebarTest::dragSurvivesTraffic() {
    QFETCH(QString, event);
    ScreenFixture f;
    f.state.servers = {server()};
    auto* sidebar = f.show(new ChannelSidebar(f.context, server(), std::nullopt, {}));
    // Both the move and the refresh after it get scripted replies.
    f.service.reply("PATCH", "/servers/s1/channels/t4", scripted::Reply::json(200, Json::object()));
    f.service.reply("GET", "/servers", scripted::Reply::json(200, Json::array()));
    ChannelTile* dragged = tile(sidebar, "t4");
    QTest::mousePress(dragged, Qt::LeftButton, {}, dragged->rect().center());
    // Advancing the clock by kLongPress turns the press into a drag without moving the mouse.
    f.clock.advance(ChannelTile::kLongPress);
    QVERIFY(dragged->isDragging());
    happen(f, event);
    QCoreApplication::processEvents();
    QWidget* target = header(sidebar, "ALPHA");
    QVERIFY(target);
    // The centre of the ALPHA header, in the dragged tile's coordinates, since that tile still
    // holds the press.
    const QPoint over = dragged->mapFromGlobal(target->mapToGlobal(target->rect().center()));
    QMouseEvent move(QEvent::MouseMove, over, dragged->mapToGlobal(over), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(dragged, &move);
    QTest::mouseRelease(dragged, Qt::LeftButton, {}, over);
    // Exactly one PATCH for t4, moving it into catA.
    QTRY_COMPARE(f.service.requestsTo("PATCH", "/servers/s1/channels/t4").size(), std::size_t(1));
    QCOMPARE(f.service.requestsTo("PATCH", "/servers/s1/channels/t4").at(0).json(), Json({{"parentId", "catA"}}));
    // The floating copy is gone from the window after the drop.
    QVERIFY(!sidebar->window()->findChild<QWidget*>("dragCopy"));
    QVERIFY(!dragged->graphicsEffect());  // the kept tile is no longer faded
    // What happened during the drag shows once it is over.
    if (event == "voice") QVERIFY(shown(sidebar).contains("~u7#"));
}

void ChannelSidebarTest::rowsAreKeptAcrossUpdates_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("after");
    // Each row gives the list shown() must return after the change, in its notation.
    QTest::newRow("renamed and removed") << "renamed and removed" << QStringList{"#c1", "#c2", "#orphan",   "[ALPHA]",
                                                                                 "#t3", "#v1", "~ann#0001", "[BETA]"};
    QTest::newRow("reordered") << "reordered" << QStringList{"#c2",     "#c1", "#orphan", "[BETA]",   "#t4",
                                                             "[ALPHA]", "#t3", "#v1",     "~ann#0001"};
    QTest::newRow("moved to another category")
        << "moved" << QStringList{"#c1", "#c2", "#orphan", "[ALPHA]", "#t3", "#v1", "~ann#0001", "#t4", "[BETA]"};
    // The new participant is placed ahead of the one already in the call.
    QTest::newRow("someone joins the call ahead")
        << "joined"
        << QStringList{"#c1", "#c2", "#orphan", "[ALPHA]", "#t3", "#v1", "~bo#0002", "~ann#0001", "[BETA]", "#t4"};
    QTest::newRow("someone leaves the call")
        << "left" << QStringList{"#c1", "#c2", "#orphan", "[ALPHA]", "#t3", "#v1", "[BETA]", "#t4"};
    // c1 turned into a category at position 6 sorts after Beta and holds no channels.
    QTest::newRow("a channel becomes a category")
        << "retyped" << QStringList{"#c2", "#orphan", "[ALPHA]", "#t3", "#v1", "~ann#0001", "[BETA]", "#t4", "[C1]"};
}

void ChannelSidebarTest::rowsAreKeptAcrossUpdates() {
    QFETCH(QString, change);
    QFETCH(QStringList, after);
    ScreenFixture f;
    const VoiceParticipant ann{.userId = "u1", .username = "ann", .tag = "0001", .muted = false, .deafened = false};
    f.state.voiceStatesByChannel["v1"] = {ann};
    f.state.servers = {server()};
    auto* sidebar = f.show(new ChannelSidebar(f.context, server(), std::nullopt, {}));
    // Each row shown by what it shows: a row shown before and after must be the same widget.
    const auto rows = [&] {
        // Maps each shown entry to its widget, keyed by the text shown() gives for it.
        QHash<QString, QWidget*> out;
        QLayout* layout = sidebar->findChild<QWidget*>("channelList")->layout();
        const QStringList entries = shown(sidebar);
        // next walks shown()'s list in step with the layout, since both skip the same null and
        // hidden rows.
        int next = 0;
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* w = layout->itemAt(i)->widget();
            // The root drop zone has no entry in shown(), so it is skipped here to keep the two in
            // step.
            if (w && !w->isHidden() && w->objectName() != "rootDropZone") out.insert(entries.value(next++), w);
        }
        return out;
    };
    const QHash<QString, QWidget*> before = rows();
    // A QPointer turns null when its widget is deleted, so rows that go can be checked after the
    // update.
    QHash<QString, QPointer<QWidget>> watched;
    for (auto it = before.cbegin(); it != before.cend(); ++it) watched.insert(it.key(), it.value());

    Json changed = Json::array();
    // c is a copy of each record, edited according to the change.
    for (Json c : channels()) {
        if (change == "renamed and removed" && c["id"] == "c1") c["name"] = "renamed";
        if (change == "renamed and removed" && c["id"] == "t4") continue;
        // c1 at 3 now sorts after c2 at 2; catA at 6 puts Alpha after Beta at 5.
        if (change == "reordered" && c["id"] == "c1") c["position"] = 3;
        if (change == "reordered" && c["id"] == "catA") c["position"] = 6;
        // t4 joins Alpha; at position 9 it sorts after v1 and its participant.
        if (change == "moved" && c["id"] == "t4") c["parentId"] = "catA";
        if (change == "retyped" && c["id"] == "c1") c = scene::channel("c1", "CATEGORY", 6, nullptr, "C1");
        changed.push_back(c);
    }
    if (change == "joined")
        f.state.voiceStatesByChannel["v1"] = {
            VoiceParticipant{.userId = "u2", .username = "bo", .tag = "0002", .muted = false, .deafened = false}, ann};
    // Erasing v1's entry removes every participant of the call.
    if (change == "left") f.state.voiceStatesByChannel.erase("v1");
    f.state.servers = {ServerModel::fromJson(scene::server("s1", "Base camp", changed))};
    // The changed server and voice states reach the sidebar through this one update.
    f.state.notifyListeners();

    QCOMPARE(shown(sidebar), after);
    const QHash<QString, QWidget*> now = rows();
    // An entry in both snapshots must map to the same widget; a new entry must not reuse any
    // widget from before.
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (before.contains(it.key()))
            QVERIFY2(it.value() == before.value(it.key()), qPrintable(it.key() + " was made anew"));
        else
            QVERIFY2(!before.values().contains(it.value()), qPrintable(it.key() + " took another row's widget"));
    }
    // The rename reaches the kept tile's channel in place.
    if (change == "renamed and removed") QCOMPARE(tile(sidebar, "c1")->channel().name, QStringLiteral("renamed"));
    // The rows that went are deleted once control is back in the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A watched row is null exactly when its widget is not among the rows shown now.
    for (auto it = watched.cbegin(); it != watched.cend(); ++it)
        QCOMPARE(it.value().isNull(), !now.values().contains(before.value(it.key())));
}

void ChannelSidebarTest::collapsedCategoryStillTakesDrops() {
    ScreenFixture f;
    f.state.servers = {server()};
    auto* sidebar = f.show(new ChannelSidebar(f.context, server(), std::nullopt, {}));
    // A click on the header body collapses catA, and its channels and participant rows drop out of
    // the list.
    QTest::mouseClick(header(sidebar, "ALPHA"), Qt::LeftButton, {}, QPoint(40, 10));
    QVERIFY(sidebar->collapsedCategories().contains("catA"));
    QCOMPARE(shown(sidebar), (QStringList{"#c1", "#c2", "#orphan", "[ALPHA]", "[BETA]", "#t4"}));

    f.service.reply("PATCH", "/servers/s1/channels/c1", scripted::Reply::json(200, Json::object()));
    f.service.reply("GET", "/servers", scripted::Reply::json(200, Json::array()));
    // A drop on the collapsed header still moves c1 into catA.
    drag(f, tile(sidebar, "c1"), header(sidebar, "ALPHA"));
    QTRY_COMPARE(f.service.requestsTo("PATCH", "/servers/s1/channels/c1").size(), std::size_t(1));
    QCOMPARE(f.service.requestsTo("PATCH", "/servers/s1/channels/c1").at(0).json(), Json({{"parentId", "catA"}}));

    // Tapping again expands.
    QTest::mouseClick(header(sidebar, "ALPHA"), Qt::LeftButton, {}, QPoint(40, 10));
    QVERIFY(!sidebar->collapsedCategories().contains("catA"));
}

void ChannelSidebarTest::dragMovesChannel() {
    ScreenFixture f;
    f.state.servers = {server()};
    auto* sidebar = f.show(new ChannelSidebar(f.context, server(), std::nullopt, {}));
    // The server returned by the refresh has t4 uncategorised.
    Json moved = channels();
    for (Json& c : moved) {
        if (c["id"] == "t4") c["parentId"] = nullptr;
    }
    f.service.reply("PATCH", "/servers/s1/channels/t4", scripted::Reply::json(200, Json::object()));
    f.service.reply("GET", "/servers",
                    scripted::Reply::json(200, Json::array({scene::server("s1", "Base camp", moved)})));

    // Held too briefly: no drag, no request.
    drag(f, tile(sidebar, "t4"), rootZone(sidebar), 300);
    // A short wait lets any request that was queued by mistake show up.
    QTest::qWait(30);
    QVERIFY(f.service.requests().empty());

    ChannelTile* dragged = tile(sidebar, "t4");
    QTest::mousePress(dragged, Qt::LeftButton, {}, dragged->rect().center());
    f.clock.advance(ChannelTile::kLongPress);
    QVERIFY(dragged->isDragging());
    QVERIFY(dragged->graphicsEffect());  // stays in place, faded
    auto* copy = sidebar->window()->findChild<QWidget*>("dragCopy");
    QVERIFY(copy && copy->isVisible());
    // The floating copy has a width of 220.
    QCOMPARE(copy->width(), 220);
    // Hovering the root zone grows it.
    QWidget* zone = rootZone(sidebar);
    const QPoint over = dragged->mapFromGlobal(zone->mapToGlobal(zone->rect().center()));
    QMouseEvent move(QEvent::MouseMove, over, dragged->mapToGlobal(over), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(dragged, &move);
    // The hovered root zone grows to 28 px.
    QCOMPARE(zone->height(), 28);
    f.grab(nullptr, "channel-drag.png");
    QTest::mouseRelease(dragged, Qt::LeftButton, {}, over);

    // The refresh arriving means the move has finished.
    QTRY_COMPARE(f.service.requestsTo("GET", "/servers").size(), std::size_t(1));
    QCOMPARE(f.service.requestsTo("PATCH", "/servers/s1/channels/t4").at(0).json(), Json({{"parentId", nullptr}}));
    // requests() keeps send order, so the first request is the PATCH.
    QVERIFY(f.service.requests().at(0).path.endsWith("/t4"));  // the move goes before the refresh
    // The refreshed server reaches the sidebar: t4 is now uncategorised, after c2 by its unchanged position.
    QTRY_COMPARE(shown(sidebar), (QStringList{"#c1", "#c2", "#orphan", "#t4", "[ALPHA]", "#t3", "#v1", "[BETA]"}));
    QVERIFY(!sidebar->window()->findChild<QWidget*>("dragCopy"));
}

void ChannelSidebarTest::moveRules_data() {
    QTest::addColumn<QString>("channel");
    // Each row gives a channel, a target and whether a move request is expected.
    QTest::addColumn<QString>("target");  // "" for the root zone, else a category id
    QTest::addColumn<bool>("sent");

    QTest::newRow("into another category") << "t3"
                                           << "catB" << true;
    QTest::newRow("out of a category") << "t3"
                                       << "" << true;
    QTest::newRow("uncategorised into a category") << "c1"
                                                   << "catA" << true;
    // Moving a channel to where it already is sends nothing.
    QTest::newRow("onto its own category") << "t3"
                                           << "catA" << false;
    QTest::newRow("uncategorised onto the root") << "c1"
                                                 << "" << false;
    // A category is never moved into another category, and an unknown id sends nothing.
    QTest::newRow("a category") << "catA"
                                << "catB" << false;
    QTest::newRow("unknown channel") << "nope"
                                     << "catA" << false;
}

void ChannelSidebarTest::moveRules() {
    QFETCH(QString, channel);
    QFETCH(QString, target);
    QFETCH(bool, sent);
    ScreenFixture f;
    auto* sidebar = f.show(new ChannelSidebar(f.context, server(), std::nullopt, {}));
    // Replies are registered for the row's id even when nothing is to be sent.
    f.service.reply("PATCH", "/servers/s1/channels/" + channel.toUtf8(), scripted::Reply::json(200, Json::object()));
    f.service.reply("GET", "/servers", scripted::Reply::json(200, Json::array()));
    // _moveChannel is awaited directly; an empty target becomes nullopt, meaning the root.
    awaitTask(sidebar->_moveChannel(channel, target.isEmpty() ? std::nullopt : std::optional<QString>(target)));
    // A sent move is followed by exactly one refresh, so two requests; a refused move sends none.
    QCOMPARE(f.service.requests().size(), sent ? std::size_t(2) : std::size_t(0));
    if (sent) {
        QCOMPARE(f.service.requests().at(0).json(),
                 Json({{"parentId", target.isEmpty() ? Json(nullptr) : Json(target.toStdString())}}));
        QCOMPARE(f.service.requests().at(1).path, QByteArray("/servers"));
    }
}

void ChannelSidebarTest::failedMoveSkipsRefresh() {
    ScreenFixture f;
    f.state.servers = {server()};
    auto* sidebar = f.show(new ChannelSidebar(f.context, server(), std::nullopt, {}));
    // The move is refused with 403, and no reply is scripted for a refresh.
    f.service.reply("PATCH", "/servers/s1/channels/t4", scripted::Reply::error(403, "forbidden"));
    drag(f, tile(sidebar, "t4"), header(sidebar, "ALPHA"));
    QTRY_COMPARE(f.service.requests().size(), std::size_t(1));
    // Leaves time for a refresh to be sent if one were coming.
    QTest::qWait(50);
    QCOMPARE(f.service.requestsTo("GET", "/servers").size(), std::size_t(0));
    // t4 stays under Beta: the failed move changes nothing in the list.
    QCOMPARE(shown(sidebar), (QStringList{"#c1", "#c2", "#orphan", "[ALPHA]", "#t3", "#v1", "[BETA]", "#t4"}));

    // A drop on a channel tile is no drop at all.
    drag(f, tile(sidebar, "t4"), tile(sidebar, "c1"));
    QTest::qWait(30);
    // Still only the failed PATCH.
    QCOMPARE(f.service.requests().size(), std::size_t(1));
}

void ChannelSidebarTest::createChannel_data() {
    QTest::addColumn<QString>("button");  // "header" or a category's name
    // dismissed makes the dialog return nothing; initialParent is what the dialog must be opened
    // with.
    QTest::addColumn<bool>("dismissed");
    QTest::addColumn<QString>("initialParent");

    QTest::newRow("header, created") << "header" << false << "";
    // The add button on Beta's header opens the dialog with catB as initial parent.
    QTest::newRow("category, created") << "BETA" << false << "catB";
    QTest::newRow("dismissed") << "header" << true << "";
}

void ChannelSidebarTest::createChannel() {
    QFETCH(QString, button);
    QFETCH(bool, dismissed);
    QFETCH(QString, initialParent);
    scene::OpenedTargets targets;
    // With no dialogResult set, the recorder's dialog returns nothing, as a dismissal does.
    if (!dismissed) targets.dialogResult = NewChannelRequest{"voice-1", "VOICE", "catA"};
    ScreenFixture f;
    // The context's routes now lead to targets, so the channel dialog becomes the recorder's ask.
    targets.recordOn(f.context);
    auto* sidebar = f.show(new ChannelSidebar(f.context, server(), std::nullopt, {}));
    f.service.reply("POST", "/servers/s1/channels", scripted::Reply::json(201, Json::object()));
    f.service.reply("GET", "/servers", scripted::Reply::json(200, Json::array()));

    QToolButton* add = button == "header" ? sidebar->findChild<QToolButton*>("createChannelButton")
                                          : header(sidebar, button)->findChild<QToolButton*>("categoryAdd");
    QTest::mouseClick(add, Qt::LeftButton);
    // QTRY_ waits for the dialog to be asked, which may happen only after the click returns.
    QTRY_COMPARE(targets.dialogCalls, 1);
    QCOMPARE(targets.dialogParent, initialParent.isEmpty() ? std::nullopt : std::optional<QString>(initialParent));
    // The categories in the order of the server's list.
    QCOMPARE(targets.dialogCategories.size(), std::size_t(2));
    // Beta comes first although Alpha has the lower position.
    QCOMPARE(targets.dialogCategories[0].id, QStringLiteral("catB"));
    QCOMPARE(targets.dialogCategories[1].id, QStringLiteral("catA"));
    if (dismissed) {
        QTest::qWait(30);
        QVERIFY(f.service.requests().empty());
        return;
    }
    QTRY_COMPARE(f.service.requestsTo("GET", "/servers").size(), std::size_t(1));
    // The request body comes from the dialog's result, catA, not from the initial parent.
    QCOMPARE(f.service.requests().at(0).json(), Json({{"name", "voice-1"}, {"type", "VOICE"}, {"parentId", "catA"}}));
    // Header taps on the add icon do not collapse the category.
    QVERIFY(sidebar->collapsedCategories().isEmpty());
}

void ChannelSidebarTest::headerAndUserBar() {
    scene::OpenedTargets targets;
    // The fixture is built in Polish, so tooltips are checked in Polish.
    ScreenFixture f("pl");
    targets.recordOn(f.context);
    // displayName takes the bar's name; the handle stays username#tag.
    f.state.currentUser = AppUser::fromJson(scene::user("u0", "me", {{"displayName", "Mia"}, {"status", "idle"}}));
    auto* sidebar = f.show(new ChannelSidebar(f.context, server(), std::nullopt, {}));
    QCOMPARE(sidebar->findChild<QToolButton*>("serverSettingsButton")->toolTip(), QStringLiteral("Ustawienia serwera"));
    QCOMPARE(sidebar->findChild<QToolButton*>("createChannelButton")->toolTip(), QStringLiteral("Utwórz kanał"));
    QCOMPARE(sidebar->findChild<QLabel*>("serverName")->text(), QStringLiteral("Base camp"));
    QCOMPARE(sidebar->findChild<QLabel*>("userBarName")->text(), QStringLiteral("Mia"));
    QCOMPARE(sidebar->findChild<QLabel*>("userBarHandle")->text(), QStringLiteral("me#0001"));
    QCOMPARE(sidebar->findChild<QToolButton*>("signOutButton")->toolTip(), QStringLiteral("Wyloguj się"));
    QTest::mouseClick(sidebar->findChild<QToolButton*>("serverSettingsButton"), Qt::LeftButton);
    // The settings button opens the settings route with this server.
    QCOMPARE(targets.opened, QStringList{"settings:s1"});
    f.grab(sidebar, "channel-sidebar-pl.png");

    // Without a user the bar's texts are empty.
    f.state.currentUser.reset();
    // Clearing the user and notifying reaches the user bar.
    f.state.notifyListeners();
    QCOMPARE(sidebar->findChild<QLabel*>("userBarName")->text(), QString());
    QCOMPARE(sidebar->findChild<QLabel*>("userBarHandle")->text(), QString());
}

void ChannelSidebarTest::signOut() {
    ScreenFixture f;
    f.state.currentUser = AppUser::fromJson(scene::user("u0", "me"));
    auto* sidebar = f.show(new ChannelSidebar(f.context, server(), std::nullopt, {}));
    // Sign out clears the current user; QTRY_ waits until it is gone.
    QTest::mouseClick(sidebar->findChild<QToolButton*>("signOutButton"), Qt::LeftButton);
    QTRY_VERIFY(!f.state.currentUser.has_value());
}

// QTEST_MAIN runs the slots above in order; the .moc include is needed for the Q_OBJECT class in
// this file.
QTEST_MAIN(ChannelSidebarTest)
#include "test_channel_sidebar.moc"
