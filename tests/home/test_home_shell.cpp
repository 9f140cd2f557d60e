/*
 * Drives a HomeShell through user steps and checks where it lands: the selection it keeps, the
 * views each slot holds, the layout at each width, rail tiles and badges, top-bar text, and what
 * is painted or restyled when state or theme changes. Each test builds a ScreenFixture, fills its
 * state with populate (or showChannel), shows the shell, then feeds step strings that become
 * clicks or direct shell calls. Results are read from shellState, slot keys and views, widget
 * geometry, recorded service requests and grabbed images. PaintCount and WidgetEvents are
 * application-wide event filters that record paint and style events only while they exist, so a
 * test creates them after the window has settled.
 */
#include "chat/chat_fixture.h"
#include "home/home_fixture.h"
#include "screens/chat/chat_view.h"
#include "screens/chat/message_list_view.h"
#include "screens/home/community_placeholder.h"
#include "screens/home/home_shell.h"
#include "screens/home/mobile_content_bar.h"
#include "screens/home/own_avatar.h"
#include "screens/home/presence_dot.h"
#include "screens/home/rail_icon.h"
#include "screens/home/section_slot.h"
#include "screens/home/server_rail.h"
#include "screens/home/tactical_tab.h"
#include "screens/home/tactical_top_bar.h"
#include "screens/sidebars/channel_sidebar.h"
#include "screens/sidebars/channel_tile.h"
#include "support/await_task.h"
#include "widgets/navigator.h"
#include "widgets/recording_url_launcher.h"
#include "widgets/unread_count_badge.h"

#include <QDateTime>
#include <QHash>
#include <QLabel>
#include <QPaintEvent>
#include <QRegion>
#include <QToolButton>
#include <QVariantAnimation>
#include "support/qt_test.h"

#include <QAbstractAnimation>
#include <QSet>
#include <QSignalSpy>
#include <algorithm>
#include <vector>

using namespace home_test;

namespace {

// Text that describe prints for an absent server or channel id, so an unset selection reads as
// "server=-" in the expected rows.
const QString kNone = QStringLiteral("-");

// Gives each TopSection the word used in the expected strings; the empty return after the switch
// is reached only for a value outside the three listed.
QString sectionName(TopSection s) {
    switch (s) {
        case TopSection::messages:
            return QStringLiteral("messages");
        case TopSection::servers:
            return QStringLiteral("servers");
        case TopSection::community:
            return QStringLiteral("community");
    }
    return {};
}

// Flattens the shell state into one comparable line: homeMode and showContent print as 0 or 1, and
// missing ids print as kNone. Opening d1 from a fresh shell, for example, reads "home=1
// section=messages server=- channel=d1 content=1". The three-argument arg fills %2, %3 and %4 in
// one pass, so an id containing a percent sign is not substituted again.
QString describe(const HomeShellState& s) {
    return QStringLiteral("home=%1 section=%2 server=%3 channel=%4 content=%5")
        .arg(int(s.homeMode))
        .arg(sectionName(s.section), s.selectedServerId.value_or(kNone), s.selectedChannelId.value_or(kNone))
        .arg(int(s.showContent));
}

// A world with servers of every shape the selection rules care about, and one direct-message channel.
void populate(ScreenFixture& f) {
    // The signed-in user every test starts with; tests that need a particular role or no user
    // overwrite or reset it after populate.
    f.state.currentUser = user();
    // Channels are given as "id:TYPE" in server order, and the selection rows depend on that
    // order: s1 opens with a category before two text channels, s2 holds only a category, s3 puts
    // a voice channel before a text one, and s4 has none.
    f.state.servers = {
        server(QStringLiteral("s1"), QStringLiteral("Alpha"), {"k1:CATEGORY", "c1:TEXT", "c2:TEXT"}),
        server(QStringLiteral("s2"), QStringLiteral("Only folders"), {"k2:CATEGORY"}),
        server(QStringLiteral("s3"), QStringLiteral("Talk"), {"v1:VOICE", "c3:TEXT"}),
        server(QStringLiteral("s4"), QStringLiteral("Empty"), {}),
    };
    // The single direct-message channel that the "dm:d1" steps look up.
    f.state.dmChannels = {channel(QStringLiteral("d1:DM"), std::nullopt)};
}

// Looks in every server's channels first, then in the direct messages, and returns a pointer into
// the state's own vectors, or nullptr when the id is nowhere. step dereferences the result
// unchecked, so every "dm:" and "channel:" step must name an id that exists; the pointer stays
// good only while those vectors are not changed.
const ChannelModel* findChannel(const AppState& state, const QString& id) {
    for (const ServerModel& s : state.servers)
        for (const ChannelModel& c : s.channels)
            if (c.id == id) return &c;
    for (const ChannelModel& c : state.dmChannels)
        if (c.id == id) return &c;
    return nullptr;
}

// The rail's tile for a server id, as the tests read it to click, inspect look() or compare
// identity.
RailIcon* tileOf(HomeShell* shell, ScreenFixture&, const QString& serverId) {
    return shell->rail()->tileFor(serverId);
}

// One user step: a tab, the logo, a server tile, or what the sidebars report.
void step(HomeShell* shell, ScreenFixture& f, const QString& what) {
    // The part after the first colon, so "server:s1" gives "s1"; steps without a colon give an
    // empty string and do not use it.
    const QString arg = what.section(u':', 1);
    if (what.startsWith(u"tab:")) {
        // Anything other than "messages" or "servers" selects the community tab.
        const TopSection s = arg == u"messages"  ? TopSection::messages
                             : arg == u"servers" ? TopSection::servers
                                                 : TopSection::community;
        QTest::mouseClick(shell->topBar()->tab(s), Qt::LeftButton);
    } else if (what == u"logo") {
        // The logo tile, which the "logo clears" row expects to bring back the empty messages
        // state.
        QTest::mouseClick(shell->rail()->logoTile(), Qt::LeftButton);
    } else if (what.startsWith(u"server:")) {
        // A real mouse click on the server's tile, which therefore has to exist and be under the
        // pointer when clicked.
        QTest::mouseClick(tileOf(shell, f, arg), Qt::LeftButton);
    } else if (what == u"friends") {
        // Friends, direct messages and channel picks are called on the shell directly, as the
        // sidebars would report them, rather than clicked in a sidebar.
        shell->openFriends();
    } else if (what.startsWith(u"dm:")) {
        shell->openDm(*findChannel(f.state, arg));
    } else if (what.startsWith(u"channel:")) {
        shell->selectChannel(*findChannel(f.state, arg));
    } else if (what == u"back") {
        // The content bar's back button, which the arrangement rows show only in the narrow layout
        // with a content page open.
        shell->contentBar()->backButton()->click();
    } else if (what == u"drop-servers") {
        // Removes every server and notifies, so the shell has to react to its selected server
        // disappearing; the "server gone" row expects the no-server views.
        f.state.servers.clear();
        f.state.notifyListeners();
    } else {
        // QFAIL returns from step itself, so a misspelt step marks the running row as failed.
        QFAIL(qPrintable(QStringLiteral("unknown step ") + what));
    }
}

// Builds the colour from the image's QRgb; QColor ignores the alpha of a QRgb, and callers compare
// .rgb() only.
QColor pixel(const QImage& image, QPoint at) {
    return QColor(image.pixel(at));
}

// What the application paints while it counts: the paints of each widget, and where they fall, in the coordinates of
// the top-level window (a widget drawn over a transparent one has the parents behind it painted there too).
class PaintCount : public QObject {
public:
    // Installed on the application, so from construction until destruction every widget's paint
    // events pass through eventFilter, whatever window they belong to.
    PaintCount() { qApp->installEventFilter(this); }
    ~PaintCount() override { qApp->removeEventFilter(this); }
    // Counts only the paint events delivered to exactly this widget, not those of its children.
    int of(const QWidget* w) const {
        return int(std::count_if(_paints.begin(), _paints.end(), [w](const Paint& p) { return p.widget == w; }));
    }
    // The widgets painted more than once outside `allowed`, with how often (empty when none): a one-off paint may
    // be a late one of what came before, one for every arrival is not.
    QString repeatedOutside(const std::vector<const QWidget*>& allowed) const {
        // The union of the allowed widgets' rectangles in window coordinates; null entries are
        // skipped, so a caller may pass a widget it did not find.
        QRegion inside;
        for (const QWidget* w : allowed)
            if (w) inside += QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
        QHash<const QWidget*, int> outside;
        for (const Paint& p : _paints)
            if (!(p.area - inside).isEmpty()) outside[p.widget] += 1;
        QStringList parts;
        for (auto it = outside.cbegin(); it != outside.cend(); ++it)
            if (it.value() > 1)
                parts << QStringLiteral("%1 x%2")
                             .arg(QString::fromLatin1(it.key()->metaObject()->className()))
                             .arg(it.value());
        return parts.join(QStringLiteral(", "));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Records paint events of widgets only and always returns false, so the event still
        // reaches its widget and the recording changes nothing that is drawn.
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        // The paint region is in the widget's own coordinates; translating it by the widget's
        // offset in its window makes regions of different widgets comparable with the allowed
        // rectangles.
        _paints.push_back(
            {w, static_cast<QPaintEvent*>(event)->region().translated(w->mapTo(w->window(), QPoint(0, 0)))});
        return false;
    }

private:
    // One paint event: the widget it went to and the area it covered, in window coordinates.
    struct Paint {
        const QWidget* widget;
        QRegion area;
    };
    std::vector<Paint> _paints;
};

// What is waiting to be painted is painted now.
void paintPending() {
    // Three rounds let events that were posted while the previous round was handled, such as
    // update requests raised by a layout, be delivered too.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The shell on server s1 with channel c1 open, a few messages in it and a reply to the first one begun, the pointer
// and the focus nowhere.
HomeShell* showChannel(ScreenFixture& f) {
    populate(f);
    // The second message is long enough to wrap, so density changes move its lines, and the others
    // cover a reaction, a reply and an edit; the strings are parsed by chat_test::messages.
    f.state.messagesByChannel[QStringLiteral("c1")] =
        chat_test::messages({"m1|u2|hello there|0|x=👍:u2",
                             "m2|u1|a longer message that wraps over more than one line of the list, as "
                             "the texts of a channel do, so the density moves its lines|60",
                             "m3|u2|ok|120|r=m1", "m4|u1|edited|180|e"});
    // The messages are in the state before the shell is built, so the chat opened by the following
    // steps starts with them.
    auto* shell = f.show(new HomeShell(f.context));
    step(shell, f, QStringLiteral("server:s1"));
    step(shell, f, QStringLiteral("channel:c1"));
    // Begins a reply to the first message only when the content is a ChatView, so the reply state
    // is part of every rendering the theme tests compare.
    if (auto* chat = qobject_cast<ChatView*>(shell->contentSlot()->view()))
        chat->_startReply(f.state.messagesByChannel[QStringLiteral("c1")][0]);
    // With the focus cleared and the pointer moved to the bottom-left corner, renders made in two
    // separate windows do not differ by focus or hover looks.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    QTest::mouseMove(&f.window, QPoint(0, f.window.height() - 1));
    // Views replaced while opening the channel are deleted later; delivering those deletions now
    // keeps their widgets out of later event recordings and grabs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return shell;
}

// Waits until the window is still: the tabs' fade to the chosen section has ended and what it and the opening left is
// painted.
bool settled(ScreenFixture& f) {
    // The animations are collected once, at the call; an animation created after this is not
    // waited for.
    const QList<QAbstractAnimation*> fades = f.window.findChildren<QAbstractAnimation*>();
    // qWaitFor keeps processing events until every collected animation is stopped or its default
    // timeout of five seconds runs out, and reports which.
    const bool still = QTest::qWaitFor([&] {
        return std::all_of(fades.begin(), fades.end(),
                           [](const QAbstractAnimation* a) { return a->state() == QAbstractAnimation::Stopped; });
    });
    // One more round so the paints left by the final frame of a fade go out before the caller
    // grabs or counts.
    QCoreApplication::processEvents();
    return still;
}

// The widgets painted and restyled while it watches, and whether each lies inside one widget.
class WidgetEvents : public QObject {
public:
    // The given widget and its descendants are the permitted area; the filter on the application
    // sees every widget's events from now until destruction.
    explicit WidgetEvents(QWidget* inside) : _inside(inside) { qApp->installEventFilter(this); }
    ~WidgetEvents() override { qApp->removeEventFilter(this); }
    // Every widget that received a paint event, inside the watched widget or not.
    QSet<const QWidget*> painted;
    // paintedOutside holds names of painted widgets outside the watched one; restyledNames holds
    // names of every restyled widget, wherever it is.
    QStringList paintedOutside, restyledNames;
    int restyled = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        // The object name when one is set, otherwise the class name, so reports stay readable for
        // unnamed widgets.
        const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                            : widget->objectName();
        if (event->type() == QEvent::Paint) {
            painted.insert(widget);
            // isAncestorOf is false for the widget itself, which is why the watched widget is
            // excluded separately.
            if (!_inside->isAncestorOf(widget) && widget != _inside) paintedOutside << name;
        }
        // Style changes are counted across the whole application, not only outside the watched
        // widget.
        if (event->type() == QEvent::StyleChange) {
            ++restyled;
            restyledNames << name;
        }

        return false;
    }

private:
    QWidget* _inside;
};

}  // namespace

// Each private slot is one test; a slot whose name ends in _data supplies the rows that the slot
// of the same stem runs once per row.
class TestHomeShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A server tile click alone already moves to the servers section and selects the server's
    // first channel that is neither a category nor missing, with content hidden; only a channel
    // pick or a direct message shows content. For s1 the category k1 is passed over and c1 chosen,
    // s3 takes the voice channel v1, and s2 and s4 select no channel.
    void selection_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected");
        QTest::newRow("created") << QStringList{} << "home=1 section=messages server=- channel=- content=0";
        QTest::newRow("servers tab leaves dm mode")
            << QStringList{"tab:servers"} << "home=0 section=servers server=- channel=- content=0";
        QTest::newRow("tile skips categories")
            << QStringList{"tab:servers", "server:s1"} << "home=0 section=servers server=s1 channel=c1 content=0";
        QTest::newRow("only categories, no channel")
            << QStringList{"server:s2"} << "home=0 section=servers server=s2 channel=- content=0";
        QTest::newRow("no channels at all")
            << QStringList{"server:s4"} << "home=0 section=servers server=s4 channel=- content=0";
        QTest::newRow("voice channel first is taken")
            << QStringList{"server:s3"} << "home=0 section=servers server=s3 channel=v1 content=0";
        QTest::newRow("channel tapped") << QStringList{"server:s1", "channel:c2"}
                                        << "home=0 section=servers server=s1 channel=c2 content=1";
        QTest::newRow("same tile again picks the first channel")
            << QStringList{"server:s1", "channel:c2", "server:s1"}
            << "home=0 section=servers server=s1 channel=c1 content=0";
        QTest::newRow("tabs keep the ids") << QStringList{"server:s1", "tab:messages", "tab:servers"}
                                           << "home=0 section=servers server=s1 channel=c1 content=0";
        QTest::newRow("community keeps dm mode")
            << QStringList{"tab:community"} << "home=1 section=community server=- channel=- content=0";
        QTest::newRow("community keeps server mode")
            << QStringList{"server:s1", "tab:community"} << "home=0 section=community server=s1 channel=c1 content=0";
        QTest::newRow("logo clears") << QStringList{"server:s1", "channel:c2", "logo"}
                                     << "home=1 section=messages server=- channel=- content=0";
        QTest::newRow("friends entry") << QStringList{"dm:d1", "friends"}
                                       << "home=1 section=messages server=- channel=- content=1";
        QTest::newRow("dm opened") << QStringList{"dm:d1"} << "home=1 section=messages server=- channel=d1 content=1";
        QTest::newRow("narrow back") << QStringList{"dm:d1", "back"}
                                     << "home=1 section=messages server=- channel=d1 content=0";
        QTest::newRow("tab hides the content page")
            << QStringList{"dm:d1", "tab:messages"} << "home=1 section=messages server=- channel=d1 content=0";
    }
    void selection() {
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        // A fresh fixture per row, filled before the shell is built, so the shell starts from the
        // same world each time.
        ScreenFixture f;
        populate(f);
        auto* shell = f.show(new HomeShell(f.context));
        for (const QString& s : steps) step(shell, f, s);
        QCOMPARE(describe(shell->shellState()), expected);
    }

    // Selecting the same server a second time fetches members and voice states again; QTRY is used
    // because the requests go out asynchronously.
    void selectingAServerRefreshesItsMembersAndVoiceEveryTime() {
        ScreenFixture f;
        populate(f);
        auto* shell = f.show(new HomeShell(f.context));
        step(shell, f, QStringLiteral("server:s1"));
        QTRY_COMPARE(f.service.requestsTo("GET", "/servers/s1/members").size(), std::size_t(1));
        step(shell, f, QStringLiteral("server:s1"));
        QTRY_COMPARE(f.service.requestsTo("GET", "/servers/s1/members").size(), std::size_t(2));
        QTRY_COMPARE(f.service.requestsTo("GET", "/servers/s1/voice-states").size(), std::size_t(2));
    }

    // The count of c2 shows on s1's tile before c2 is opened; picking c2 clears the state's count
    // at once, while the tile only follows after events run, hence QTRY there.
    void tappedChannelIsMarkedRead() {
        ScreenFixture f;
        populate(f);
        f.state.unreadByChannel[QStringLiteral("c2")] = 5;
        auto* shell = f.show(new HomeShell(f.context));
        step(shell, f, QStringLiteral("server:s1"));
        QCOMPARE(tileOf(shell, f, QStringLiteral("s1"))->look().unreadCount, 5);
        step(shell, f, QStringLiteral("channel:c2"));
        QCOMPARE(f.state.unreadByChannel.at(QStringLiteral("c2")), 0);
        QTRY_COMPARE(tileOf(shell, f, QStringLiteral("s1"))->look().unreadCount, 0);
    }

    // Which view each place holds; a key names the view, so the same key keeps the view alive.
    void places_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("sidebar");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("members");
        QTest::newRow("start") << QStringList{} << "dms"
                               << "friends" << false;
        QTest::newRow("text channel") << QStringList{"server:s1"} << "channels"
                                      << "chat_c1" << true;
        QTest::newRow("voice channel") << QStringList{"server:s3"} << "channels"
                                       << "voice_v1" << false;
        QTest::newRow("text channel after voice") << QStringList{"server:s3", "channel:c3"} << "channels"
                                                  << "chat_c3" << true;
        QTest::newRow("categories only") << QStringList{"server:s2"} << "channels"
                                         << "noChannel" << false;
        QTest::newRow("servers tab without a server") << QStringList{"tab:servers"} << "noServer"
                                                      << "noChannel" << false;
        QTest::newRow("dm stays open in the servers tab") << QStringList{"dm:d1", "tab:servers"} << "noServer"
                                                          << "chat_d1" << false;
        QTest::newRow("dm in messages") << QStringList{"dm:d1"} << "dms"
                                        << "chat_d1" << false;
        QTest::newRow("server gone") << QStringList{"server:s1", "drop-servers"} << "noServer"
                                     << "noChannel" << false;
    }
    void places() {
        QFETCH(QStringList, steps);
        QFETCH(QString, sidebar);
        QFETCH(QString, content);
        QFETCH(bool, members);
        ScreenFixture f;
        populate(f);
        auto* shell = f.show(new HomeShell(f.context));
        for (const QString& s : steps) step(shell, f, s);
        // Lets queued slot changes happen before the keys are read.
        QCoreApplication::processEvents();
        QCOMPARE(shell->sidebarSlot()->key().section(u':', 0, 0), sidebar);
        QCOMPARE(shell->contentSlot()->key().section(u':', 0, 0), content);
        QCOMPARE(shell->memberSlot()->isVisible(), members);
        // A hidden member slot must also hold no key, so it keeps no member view alive.
        QCOMPARE(shell->memberSlot()->key().isEmpty(), !members);
    }

    // The view each place holds, by its type: a place without its view fails here.
    void placesHoldTheirViews_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("sidebar");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("members");
        QTest::newRow("start") << QStringList{} << "HomeSidebar"
                               << "FriendsScreen"
                               << "-";
        QTest::newRow("text channel") << QStringList{"server:s1"} << "ChannelSidebar"
                                      << "ChatView"
                                      << "MemberListSidebar";
        QTest::newRow("voice channel") << QStringList{"server:s3"} << "ChannelSidebar"
                                       << "VoicePanel"
                                       << "-";
        QTest::newRow("dm") << QStringList{"dm:d1"} << "HomeSidebar"
                            << "ChatView"
                            << "-";
        QTest::newRow("no server") << QStringList{"tab:servers"} << "QLabel"
                                   << "QLabel"
                                   << "-";
    }
    void placesHoldTheirViews() {
        QFETCH(QStringList, steps);
        QFETCH(QString, sidebar);
        QFETCH(QString, content);
        QFETCH(QString, members);
        ScreenFixture f;
        populate(f);
        auto* shell = f.show(new HomeShell(f.context));
        for (const QString& s : steps) step(shell, f, s);
        QCoreApplication::processEvents();
        // The class name comes from the view's meta-object, so a subclass without its own
        // meta-object would report its nearest ancestor's name.
        auto type = [](SectionSlot* slot) {
            return slot->view() ? QString::fromLatin1(slot->view()->metaObject()->className()) : QStringLiteral("-");
        };
        QCOMPARE(type(shell->sidebarSlot()), sidebar);
        QCOMPARE(type(shell->contentSlot()), content);
        QCOMPARE(type(shell->memberSlot()), members);
    }

    // One channel sidebar across servers: it is told the new server and keeps the categories folded in it.
    void channelSidebarStaysAcrossServers() {
        ScreenFixture f;
        populate(f);
        auto* shell = f.show(new HomeShell(f.context));
        step(shell, f, QStringLiteral("server:s1"));
        // QPointer becomes null when the sidebar is destroyed, which the later checks rely on.
        QPointer sidebar = qobject_cast<ChannelSidebar*>(shell->sidebarSlot()->view());
        QVERIFY(sidebar);
        QWidget* header = sidebar->findChild<QWidget*>(QStringLiteral("categoryHeader"));
        QVERIFY(header);
        // Clicks the middle of the first category header, the one folding k1.
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(header->width() / 2, header->height() / 2));
        // Waits because the fold may land after the click has been handled.
        QTRY_VERIFY(sidebar->collapsedCategories().contains(QStringLiteral("k1")));
        QPointer members = shell->memberSlot()->view();

        step(shell, f, QStringLiteral("server:s3"));
        // Switching servers keeps the same sidebar object and only tells it the new server;
        // returning to s1 still has k1 folded.
        QCOMPARE(shell->sidebarSlot()->view(), sidebar.data());
        QCOMPARE(sidebar->server().id, QStringLiteral("s3"));
        step(shell, f, QStringLiteral("server:s1"));
        QCOMPARE(sidebar->server().id, QStringLiteral("s1"));
        QVERIFY(sidebar->collapsedCategories().contains(QStringLiteral("k1")));
        // The chat of another channel is a new view; the old one goes on the next turn, not at once.
        QPointer<QWidget> chat = shell->contentSlot()->view();
        step(shell, f, QStringLiteral("channel:c2"));
        QVERIFY(chat);
        // The replaced chat is hidden but still alive; it is deleted only when deferred deletions
        // are delivered, after which its QPointer is null.
        QVERIFY(!chat->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!chat);
        QCOMPARE(qobject_cast<ChatView*>(shell->contentSlot()->view())->channel().id, QStringLiteral("c2"));

        // The direct-message sidebar takes its place: the folded categories go with it.
        step(shell, f, QStringLiteral("tab:messages"));
        // Leaving the servers section replaces the channel sidebar; once deferred deletions run it
        // is gone, and coming back builds a fresh one with nothing folded.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!sidebar);
        step(shell, f, QStringLiteral("server:s1"));
        auto* fresh = qobject_cast<ChannelSidebar*>(shell->sidebarSlot()->view());
        QVERIFY(fresh);
        QVERIFY(fresh->collapsedCategories().isEmpty());
    }

    // Which chat counts as read while a message arrives (in sight or not) is driven through the real window with
    // real messages in tests/ui/test_window_lifecycle.

    // The rail's entries push the pages themselves; the admin shield only for an administrator.
    void railEntriesPushTheirPages_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("page");
        QTest::newRow("settings") << "settings"
                                  << "USER"
                                  << "SettingsScreen";
        QTest::newRow("admin") << "admin"
                               << "ADMIN"
                               << "AdminBadgePanel";
    }
    void railEntriesPushTheirPages() {
        QFETCH(QString, entry);
        QFETCH(QString, role);
        QFETCH(QString, page);
        ScreenFixture f;
        populate(f);
        // The role is set after populate, replacing its default user, so only the admin row shows
        // the admin tile.
        f.state.currentUser = user(role);
        // The shell becomes the navigator's root page; the shell is taken back from rootPage to
        // drive it.
        auto* navigator = new Navigator(new HomeShell(f.context));
        f.show(navigator);
        auto* shell = qobject_cast<HomeShell*>(navigator->rootPage());
        // The arrangement rows show no rail in the messages section, so the servers tab is opened
        // to make the rail tiles visible and clickable.
        step(shell, f, QStringLiteral("tab:servers"));
        RailIcon* tile = entry == u"settings" ? shell->rail()->settingsTile() : shell->rail()->adminTile();
        QVERIFY(tile && tile->isVisible());
        QTest::mouseClick(tile, Qt::LeftButton);
        // Depth 2 is the root plus the pushed page; Escape on the pushed page must pop it back to
        // depth 1.
        QTRY_COMPARE(navigator->depth(), 2);
        QCOMPARE(QString::fromLatin1(navigator->top()->metaObject()->className()), page);
        QTest::keyClick(navigator->top(), Qt::Key_Escape);
        QTRY_COMPARE(navigator->depth(), 1);
    }

    void notesNameWhatToSelect() {
        // The fixture starts in German; both slots show a note label named homeNote when no server
        // is selected.
        ScreenFixture f(QStringLiteral("de"));
        populate(f);
        auto* shell = f.show(new HomeShell(f.context));
        step(shell, f, QStringLiteral("tab:servers"));
        QCOMPARE(shell->sidebarSlot()->findChild<QLabel*>(QStringLiteral("homeNote"))->text(),
                 QStringLiteral("Wähle einen Server"));
        QCOMPARE(shell->contentSlot()->findChild<QLabel*>(QStringLiteral("homeNote"))->text(),
                 QStringLiteral("Wähle einen Kanal"));
        QCOMPARE(shell->topBar()->tab(TopSection::messages)->label(), QStringLiteral("NACHRICHTEN"));
        // Switching language at run time must retranslate notes and tab labels already shown; the
        // wait covers a retranslation done after the call.
        f.setLanguage(QStringLiteral("pl"));
        QTRY_COMPARE(shell->contentSlot()->findChild<QLabel*>(QStringLiteral("homeNote"))->text(),
                     QStringLiteral("Wybierz kanał"));
        QCOMPARE(shell->topBar()->tab(TopSection::servers)->label(), QStringLiteral("SERWERY"));
    }

    void arrangement_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("rail");
        QTest::addColumn<QRect>("sidebar");  // x and width; a null rect: hidden
        QTest::addColumn<QRect>("content");
        QTest::addColumn<QRect>("members");
        QTest::addColumn<bool>("bar");
        const QStringList text{"server:s1"};
        // Widths add up from a 72 pixel rail, a 240 pixel sidebar and a 220 pixel member list: at
        // 1280 the content takes 1280 − 72 − 240 − 220 = 748, and at exactly 700 it takes 168.
        QTest::newRow("wide with member list")
            << 1280 << text << true << QRect(72, 0, 240, 1) << QRect(312, 0, 748, 1) << QRect(1060, 0, 220, 1) << false;
        // Without the rail the sidebar starts at 0 and the content takes 1280 − 240 = 1040; a
        // voice channel drops the member list, giving 1280 − 312 = 968.
        QTest::newRow("wide messages: no rail")
            << 1280 << QStringList{} << false << QRect(0, 0, 240, 1) << QRect(240, 0, 1040, 1) << QRect() << false;
        QTest::newRow("wide voice: no member list") << 1280 << QStringList{"server:s3"} << true << QRect(72, 0, 240, 1)
                                                    << QRect(312, 0, 968, 1) << QRect() << false;
        QTest::newRow("exactly 700 is wide")
            << 700 << text << true << QRect(72, 0, 240, 1) << QRect(312, 0, 168, 1) << QRect(480, 0, 220, 1) << false;
        // Below 700 only one page shows: the sidebar fills 699 − 72 = 627 beside the rail, or,
        // with content open, the content fills the whole width under the content bar with the rail
        // hidden.
        QTest::newRow("699 is narrow: rail and sidebar")
            << 699 << text << true << QRect(72, 0, 627, 1) << QRect() << QRect() << false;
        QTest::newRow("narrow messages: sidebar alone")
            << 699 << QStringList{} << false << QRect(0, 0, 699, 1) << QRect() << QRect() << false;
        QTest::newRow("narrow content page") << 699 << QStringList{"server:s1", "channel:c2"} << false << QRect()
                                             << QRect(0, 0, 699, 1) << QRect() << true;
        QTest::newRow("narrow back to the sidebar") << 699 << QStringList{"server:s1", "channel:c2", "back"} << true
                                                    << QRect(72, 0, 627, 1) << QRect() << QRect() << false;
    }
    void arrangement() {
        QFETCH(int, width);
        QFETCH(QStringList, steps);
        QFETCH(bool, rail);
        QFETCH(QRect, sidebar);
        QFETCH(QRect, content);
        QFETCH(QRect, members);
        QFETCH(bool, bar);
        ScreenFixture f;
        populate(f);
        // The window is sized before the shell is shown, so the shell is laid out at that width
        // from the start.
        f.window.resize(width, 720);
        auto* shell = f.show(new HomeShell(f.context));
        for (const QString& s : steps) step(shell, f, s);
        QCoreApplication::processEvents();
        QCOMPARE(shell->width(), width);
        QCOMPARE(shell->isWide(), width >= 700);
        QCOMPARE(shell->rail()->isVisible(), rail);
        if (rail) QCOMPARE(shell->rail()->geometry().width(), 72);
        // A failing check inside the lambda returns from the lambda only, so the other slots are
        // still checked.
        const auto check = [](QWidget* w, const QRect& want, const char* what) {
            QVERIFY2(w->isVisible() == !want.isNull(), what);
            if (want.isNull()) return;
            QCOMPARE(w->geometry().x(), want.x());
            QCOMPARE(w->geometry().width(), want.width());
        };
        check(shell->sidebarSlot(), sidebar, "sidebar");
        check(shell->contentSlot(), content, "content");
        check(shell->memberSlot(), members, "members");
        QCOMPARE(shell->contentBar()->isVisible(), bar);
        if (bar) {
            // The content slot begins right under the content bar, whose height is the bar's
            // constant.
            QCOMPARE(shell->contentSlot()->geometry().y(), MobileContentBar::kHeight);
            QVERIFY(shell->contentBar()->membersButton()->isVisible());
        }
    }

    void narrowMembersButtonOnlyBesideATextChannel() {
        ScreenFixture f;
        populate(f);
        // 600 pixels is below the 700 threshold, so opening content shows the content bar.
        f.window.resize(600, 720);
        auto* shell = f.show(new HomeShell(f.context));
        step(shell, f, QStringLiteral("dm:d1"));
        QVERIFY(shell->contentBar()->isVisible());
        QVERIFY(!shell->contentBar()->membersButton()->isVisible());
        step(shell, f, QStringLiteral("server:s3"));
        step(shell, f, QStringLiteral("channel:v1"));
        QVERIFY(!shell->contentBar()->membersButton()->isVisible());
        step(shell, f, QStringLiteral("channel:c3"));
        QVERIFY(shell->contentBar()->membersButton()->isVisible());
        // The members page: its own bar, without a members button, whose back closes it.
        shell->contentBar()->membersButton()->click();
        QCOMPARE(f.navigator->depth(), 2);
        auto* page = f.navigator->top();
        auto* bar = page->findChild<MobileContentBar*>();
        QVERIFY(bar);
        QVERIFY(!bar->membersButton()->isVisible());
        bar->backButton()->click();
        QCOMPARE(f.navigator->depth(), 1);
    }

    void initials_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        // Initials are the first two characters of the trimmed name, upper-cased, and "?" when
        // nothing is left; "  ab cd  " gives "AB", and "żółw" gives "ŻÓ".
        QTest::newRow("blanks around") << "  ab cd  "
                                       << "AB";
        QTest::newRow("one character") << "x"
                                       << "X";
        QTest::newRow("blanks only") << "   "
                                     << "?";
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("non-latin") << "żółw"
                                   << "ŻÓ";
        // The emoji counts as one character even though it takes two UTF-16 units, and the space
        // after it is kept, giving the emoji followed by a space.
        QTest::newRow("emoji is one character") << "🎮 games"
                                                << "🎮 ";
    }
    void initials() {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        // initialsOf is static and is called without a fixture or shell.
        QCOMPARE(ServerRail::initialsOf(name), initials);
    }

    void railTilesFollowTheState() {
        ScreenFixture f;
        populate(f);
        // A recent message with no count marks c3 unread without a number; c1 gets both a count of
        // 2 and a recent message.
        f.state.lastMessageAt[QStringLiteral("c3")] = QDateTime::currentDateTimeUtc();  // unread, no count
        f.state.unreadByChannel[QStringLiteral("c1")] = 2;
        f.state.lastMessageAt[QStringLiteral("c1")] = QDateTime::currentDateTimeUtc();
        auto* shell = f.show(new HomeShell(f.context));
        step(shell, f, QStringLiteral("tab:servers"));
        RailIcon* alpha = tileOf(shell, f, QStringLiteral("s1"));
        RailIcon* talk = tileOf(shell, f, QStringLiteral("s3"));
        // One tile per server, four from populate.
        QCOMPARE(shell->rail()->serverTiles().size(), std::size_t(4));
        QCOMPARE(alpha->look().label, QStringLiteral("AL"));
        QVERIFY(!alpha->look().selected);
        QCOMPARE(alpha->look().unreadCount, 2);
        // Alpha has a count, so its tile shows the badge and no dot; Talk has only the mark, so it
        // shows the dot.
        QVERIFY(!alpha->showsUnreadDot());  // a count wins over the dot
        QVERIFY(talk->look().hasUnread);
        QVERIFY(talk->showsUnreadDot());
        QVERIFY(!shell->rail()->logoTile()->look().selected);
        // The home tile shows the client's logo, the picture of the sign-in screen.
        {
            RailIcon* logo = shell->rail()->logoTile();
            // The drawn logo is compared with the sign-in asset scaled to the same size at one
            // probe point, half way across and an eighth down, with a summed red, green and blue
            // difference below 60.
            const QImage drawn = f.grab(logo, QStringLiteral("rail-logo.png"));
            const QImage asset = QImage(QStringLiteral(":/auth/logo.png"))
                                     .scaled(drawn.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const QPoint probe(drawn.width() / 2, drawn.height() / 8);
            const QColor a = drawn.pixelColor(probe), b = asset.pixelColor(probe);
            QVERIFY2(qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 60,
                     qPrintable(QStringLiteral("%1 drawn, %2 in the logo").arg(a.name(), b.name())));
        }

        // Selecting s3 marks its tile selected and hides its dot; in the messages section no
        // server tile is selected and the logo tile is.
        step(shell, f, QStringLiteral("server:s3"));
        QVERIFY(talk->look().selected);
        QVERIFY(!talk->showsUnreadDot());  // never on the selected tile
        step(shell, f, QStringLiteral("tab:messages"));
        QVERIFY(!talk->look().selected);  // selection shows only outside dm mode
        QVERIFY(shell->rail()->logoTile()->look().selected);

        // A server added by the state gets a tile; a tile is reused, not rebuilt, for the ones that stay.
        f.state.servers.push_back(server(QStringLiteral("s5"), QStringLiteral("new"), {}));
        f.state.notifyListeners();
        QCOMPARE(shell->rail()->serverTiles().size(), std::size_t(5));
        // The tile of s1 is the same object after the new server arrives, and the new one is last,
        // labelled "NE" from "new".
        QCOMPARE(tileOf(shell, f, QStringLiteral("s1")), alpha);
        QCOMPARE(shell->rail()->serverTiles().back()->look().label, QStringLiteral("NE"));
    }

    // A long server list has tiles only for the servers in view and near it, each at its server's place: an update
    // keeps them, and scrolling to the end makes the tiles there; a click on the last one opens that server.
    void longServerListHasTheTilesInView() {
        ScreenFixture f;
        populate(f);
        auto* shell = f.show(new HomeShell(f.context));
        step(shell, f, QStringLiteral("tab:servers"));
        ServerRail* rail = shell->rail();
        constexpr int kServers = 3000;
        for (int i = 0; i < kServers; ++i) {
            // Names begin with two letters that change with the index so initials tell tiles
            // apart: index 27 gives "Bb 27", since 27 % 26 = 1 and 27 / 26 % 26 = 1.
            const QString name =
                QString(QChar(u'A' + i % 26)) + QChar(u'a' + i / 26 % 26) + QStringLiteral(" %1").arg(i);
            f.state.servers.push_back(server(QStringLiteral("x%1").arg(i), name, {}));
        }
        f.state.notifyListeners();
        // Tiles that fit in the rail's height, plus one; the check allows at most three such
        // screens plus two tiles.
        const std::size_t screen = std::size_t(rail->height() / ServerRail::kTileHeight + 1);
        auto tilesAtTheirPlaces = [&] {
            const std::vector<RailIcon*> tiles = rail->serverTiles();
            QVERIFY2(!tiles.empty() && tiles.size() <= 3 * screen + 2, qPrintable(QString::number(tiles.size())));
            for (RailIcon* tile : tiles) {
                // A tile's place in the list follows from its y divided by the tile height, and
                // its label must match the initials of the server at that place.
                const std::size_t index = std::size_t(tile->y() / ServerRail::kTileHeight);
                QVERIFY(index < f.state.servers.size());
                QCOMPARE(tile->look().label, ServerRail::initialsOf(f.state.servers[index].name));
            }
        };
        tilesAtTheirPlaces();
        RailIcon* first = rail->serverTiles().front();
        // A further notification keeps the first tile object rather than rebuilding it.
        f.state.notifyListeners();
        QCOMPARE(rail->serverTiles().front(), first);

        // The test expects tileFor to produce the last server's tile already in view, checked by
        // its non-empty visible region.
        RailIcon* last = rail->tileFor(f.state.servers.back().id);
        QVERIFY(last);
        QVERIFY(!last->visibleRegion().isEmpty());
        tilesAtTheirPlaces();
        // The four servers from populate come before the 3000 added ones, so the last tile sits at
        // index 3003.
        QCOMPARE(last->y(), (kServers + 4 - 1) * ServerRail::kTileHeight);
        QSignalSpy tapped(rail, &ServerRail::serverTapped);
        // Emitting clicked directly avoids needing the tile under the pointer; the rail must
        // report the tapped server's id.
        Q_EMIT last->clicked();
        QCOMPARE(tapped.count(), 1);
        QCOMPARE(tapped.at(0).at(0).toString(), f.state.servers.back().id);
    }

    void adminTileOnlyForAdmins_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("shown");
        QTest::newRow("user") << "USER" << true << false;
        QTest::newRow("admin") << "ADMIN" << true << true;
        // Without a user the admin tile stays hidden even though the row's role is ADMIN, and the
        // own avatar shows no presence dot.
        QTest::newRow("no user") << "ADMIN" << false << false;
    }
    void adminTileOnlyForAdmins() {
        QFETCH(QString, role);
        QFETCH(bool, signedIn);
        QFETCH(bool, shown);
        ScreenFixture f;
        populate(f);
        if (signedIn)
            f.state.currentUser = user(role);
        else
            f.state.currentUser.reset();
        auto* shell = f.show(new HomeShell(f.context));
        step(shell, f, QStringLiteral("tab:servers"));
        QCOMPARE(shell->rail()->adminTile()->isVisible(), shown);
        QVERIFY(shell->rail()->settingsTile()->isVisible());
        QCOMPARE(shell->rail()->ownAvatar()->dot()->isVisible(), signedIn);
    }

    void topBarNamesTheUserAndFollowsTheSection() {
        ScreenFixture f;
        populate(f);
        auto* shell = f.show(new HomeShell(f.context));
        // The status line joins the connection state and the user's tag with two spaces on each
        // side of a middle dot.
        QCOMPARE(shell->topBar()->statusLine(), QStringLiteral("CONNECTING  ·  ANA#0420"));
        QVERIFY(shell->topBar()->tab(TopSection::messages)->selected());
        step(shell, f, QStringLiteral("tab:community"));
        // The community section shows the community page and hides the sidebar slot.
        QVERIFY(shell->community()->isVisible());
        QVERIFY(!shell->sidebarSlot()->isVisible());
        QVERIFY(shell->topBar()->tab(TopSection::community)->selected());
        QVERIFY(!shell->topBar()->tab(TopSection::messages)->selected());
        // The selected tab ends in the accent colour once its animation has run.
        const QColor accent = QColor::fromRgba(f.theme.tokens().accent);
        // The tab colours change through an animation, so the final colours are waited for.
        QTRY_COMPARE(shell->topBar()->tab(TopSection::community)->foreground().rgb(), accent.rgb());
        QTRY_COMPARE(shell->topBar()->tab(TopSection::messages)->foreground().rgb(),
                     QColor::fromRgba(f.theme.tokens().textMuted).rgb());

        // Without a user the tag part becomes empty while the separator stays.
        f.state.currentUser.reset();
        f.state.notifyListeners();
        QCOMPARE(shell->topBar()->statusLine(), QStringLiteral("CONNECTING  ·  "));
    }

    // The top bar says that it is connecting until the gateway's "READY", "ONLINE" from then on, and connecting
    // again as soon as the connection is lost.
    void topBarSaysConnectingUntilReady_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("connecting");
        QTest::newRow("en") << "en"
                            << "CONNECTING  ·  ANA#0420";
        QTest::newRow("de") << "de"
                            << "VERBINDUNGSAUFBAU  ·  ANA#0420";
        QTest::newRow("pl") << "pl"
                            << "ŁĄCZENIE  ·  ANA#0420";
    }
    void topBarSaysConnectingUntilReady() {
        QFETCH(QString, language);
        QFETCH(QString, connecting);
        ScreenFixture f(language);
        populate(f);
        auto* shell = f.show(new HomeShell(f.context));
        QCOMPARE(shell->topBar()->statusLine(), connecting);
        // The connection's news says what it is, not "everything changed" (which rebuilds every screen's rows).
        std::vector<ChangeSet> news;
        // Every ChangeSet the state sends from here on is recorded, to tell which kinds of change
        // the connection reported.
        connect(&f.state, &ChangeNotifier::updated, shell, [&news](const ChangeSet& c) { news.push_back(c); });
        const auto toldConnection = [&news] {
            return std::any_of(news.begin(), news.end(), [](const ChangeSet& c) { return c.any(Change::Connection); });
        };
        const auto toldEverything = [&news] {
            return std::any_of(news.begin(), news.end(), [](const ChangeSet& c) { return c.any(Change::Other); });
        };
        // Opening the gateway socket alone does not change the text; the short wait gives an early
        // change time to show before the check.
        awaitTask(f.state._connectGateway());
        QTRY_COMPARE(f.service.openConnections(), 1);
        QTest::qWait(30);
        QCOMPARE(shell->topBar()->statusLine(), connecting);  // open, not yet identified
        // Clearing before each phase makes the checks see only what READY, and later the dropped
        // gateway, caused.
        news.clear();
        f.service.push(Json{{"t", "READY"}, {"d", Json::object()}});
        QTRY_COMPARE(shell->topBar()->statusLine(), QStringLiteral("ONLINE  ·  ANA#0420"));
        QVERIFY(toldConnection());
        QVERIFY(!toldEverything());
        news.clear();
        f.service.dropGateway();
        QTRY_COMPARE(shell->topBar()->statusLine(), connecting);
        QVERIFY(toldConnection());
        QVERIFY(!toldEverything());
    }

    // The messages tab counts unread direct messages; the other tabs never show a badge. Tiles count per server.
    void badges_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("label");  // empty: no badge
        // At 99 the label is the number and at 100 it is "99+"; zero shows no badge.
        QTest::newRow("none") << 0 << "";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100") << 100 << "99+";
    }
    void badges() {
        QFETCH(int, count);
        QFETCH(QString, label);
        ScreenFixture f;
        populate(f);
        // The same count goes to the direct message and to c1, so both the messages tab and s1's
        // tile show the same label.
        f.state.unreadByChannel[QStringLiteral("d1")] = count;
        f.state.unreadByChannel[QStringLiteral("c1")] = count;
        auto* shell = f.show(new HomeShell(f.context));
        step(shell, f, QStringLiteral("server:s1"));
        for (UnreadCountBadge* badge :
             {shell->topBar()->tab(TopSection::messages)->badge(), tileOf(shell, f, QStringLiteral("s1"))->badge()}) {
            QCOMPARE(badge->isVisible(), !label.isEmpty());
            if (!label.isEmpty()) QCOMPARE(UnreadCountBadge::label(badge->count()), label);
        }
        QVERIFY(!shell->topBar()->tab(TopSection::servers)->badge()->isVisible());
        QVERIFY(!shell->topBar()->tab(TopSection::community)->badge()->isVisible());
        // The tile's badge sits over its top right corner, 4 pixels outside.
        RailIcon* tile = tileOf(shell, f, QStringLiteral("s1"));
        if (!label.isEmpty()) {
            // Both sides use QRect's inclusive right and top edges, so the badge's corner is 4
            // pixels right of and above the tile's corner.
            QCOMPARE(tile->badge()->geometry().right(), tile->tileRect().right() + 4);
            QCOMPARE(tile->badge()->geometry().top(), tile->tileRect().top() - 4);
        }
    }

    void communityLinkOpensTheWebPage() {
        auto launcher = std::make_shared<RecordingUrlLauncher>();
        // The recording launcher is installed before the fixture and cleared at the end, so the
        // click is recorded instead of opening a browser.
        UrlLauncher::setInstance(launcher);
        ScreenFixture f;
        populate(f);
        auto* shell = f.show(new HomeShell(f.context));
        step(shell, f, QStringLiteral("tab:community"));
        QTest::mouseClick(shell->community()->link(), Qt::LeftButton);
        // The link's text is the address, and exactly that one address must have been opened.
        QCOMPARE(launcher->opened, QList<QUrl>{QUrl(shell->community()->link()->text())});
        UrlLauncher::setInstance(nullptr);
    }

    // The community sentence wraps and shows whole at every window size: the height it needs at its width fits.
    void communitySentenceIsWhole_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("800x600") << QSize(800, 600);
        // 640 pixels is narrow, so the community page is laid out at the narrow width too.
        QTest::newRow("640x600") << QSize(640, 600);
    }
    void communitySentenceIsWhole() {
        QFETCH(QSize, size);
        ScreenFixture f;
        populate(f);
        f.window.resize(size);
        auto* shell = f.show(new HomeShell(f.context));
        step(shell, f, QStringLiteral("tab:community"));
        auto* sentence = shell->community()->findChild<QLabel*>(QStringLiteral("communityComingSoon"));
        QVERIFY(sentence);
        QTRY_VERIFY(sentence->isVisible());
        QApplication::processEvents();
        // The grab stores a picture of the window under the given name.
        f.grab(nullptr, QStringLiteral("community-%1x%2.png").arg(size.width()).arg(size.height()));
        QVERIFY(!sentence->text().isEmpty());
        // The height the wrapped text needs at the width it was given, and that width's room for the text.
        const int needed = sentence->heightForWidth(sentence->width());
        QVERIFY2(needed <= sentence->height(),
                 qPrintable(QStringLiteral("needs %1 px, has %2").arg(needed).arg(sentence->height())));
        const int longest = QFontMetrics(sentence->font()).horizontalAdvance(sentence->text());
        // The label is at least as wide as its text on one line, or as half the community page
        // when that is smaller, so it cannot shrink to a thin column.
        QVERIFY(sentence->width() >= std::min(longest, shell->community()->width() / 2));
        QVERIFY(shell->community()->rect().contains(sentence->geometry()));
    }

    // The colours of the places, sampled from a rendering, in the dark and the light preset.
    void colours_data() {
        QTest::addColumn<bool>("light");
        QTest::newRow("dark") << false;
        QTest::newRow("light") << true;
    }
    void colours() {
        QFETCH(bool, light);
        ScreenFixture f;
        populate(f);
        // The light preset is applied before the shell is built; the dark row uses the fixture's
        // starting theme.
        if (light) awaitTask(f.theme.apply(ThemeTokens::lightPreset()));
        const ThemeTokens t = f.theme.tokens();
        auto* shell = f.show(new HomeShell(f.context));
        step(shell, f, QStringLiteral("server:s2"));  // no channel: the content is the shell's note
        const QImage image =
            f.grab(nullptr, light ? QStringLiteral("home-light.png") : QStringLiteral("home-dark.png"));
        // 300 pixels below the top of the sidebar, the samples lie in the rail at x 4, the sidebar
        // at x 100 and the content at x 900, with the top bar sampled at y 2.
        const int y = shell->sidebarSlot()->mapTo(&f.window, QPoint(0, 0)).y() + 300;
        QCOMPARE(pixel(image, QPoint(4, y)).rgb(), QColor::fromRgba(t.background0).rgb());          // rail
        QCOMPARE(pixel(image, QPoint(100, y)).rgb(), QColor::fromRgba(t.background1).rgb());        // sidebar
        QCOMPARE(pixel(image, QPoint(900, y + 100)).rgb(), QColor::fromRgba(t.background2).rgb());  // content
        QCOMPARE(pixel(image, QPoint(640, 2)).rgb(), QColor::fromRgba(t.background0).rgb());        // top bar
        // The selected tile is an accent square.
        RailIcon* tile = tileOf(shell, f, QStringLiteral("s2"));
        // A point 6 pixels right of and 24 below the tile's top-left corner lies inside the
        // selected square.
        const QPoint inTile = tile->mapTo(&f.window, tile->tileRect().topLeft() + QPoint(6, 24));
        QCOMPARE(pixel(image, inTile).rgb(), QColor::fromRgba(t.accent).rgb());

        step(shell, f, QStringLiteral("tab:community"));
        const QImage community =
            f.grab(nullptr, light ? QStringLiteral("community-light.png") : QStringLiteral("community-dark.png"));
        // The test expects the community page's background at x 40 as well.
        QCOMPARE(pixel(community, QPoint(40, 600)).rgb(), QColor::fromRgba(t.background2).rgb());
    }

    // Messages arriving in a channel that is not shown raise its count, one notification of read marks each: the
    // rail tile of its server and the channel's own tile change, and nothing else of the shell is set up or painted
    // again, however many come.
    void unreadMarksRepaintWhatChanged_data() {
        QTest::addColumn<QString>("channelId");
        QTest::addColumn<QString>("serverId");
        QTest::addColumn<bool>("inSidebar");
        // c2 belongs to the open server, so its tile is in the sidebar; c3 belongs to s3, whose
        // channels are not listed.
        QTest::newRow("a channel of the open server") << "c2"
                                                      << "s1" << true;
        QTest::newRow("a channel of another server") << "c3"
                                                     << "s3" << false;
    }
    void unreadMarksRepaintWhatChanged() {
        QFETCH(QString, channelId);
        QFETCH(QString, serverId);
        QFETCH(bool, inSidebar);
        constexpr int kArrivals = 20;
        ScreenFixture f;
        populate(f);
        auto* shell = f.show(new HomeShell(f.context));
        step(shell, f, QStringLiteral("server:s1"));
        auto* sidebar = qobject_cast<ChannelSidebar*>(shell->sidebarSlot()->view());
        QVERIFY(sidebar);
        RailIcon* counted = tileOf(shell, f, serverId);
        // The tabs' change of look runs out first.
        QTRY_VERIFY(std::none_of(shell->topBar()->findChildren<QVariantAnimation*>().cbegin(),
                                 shell->topBar()->findChildren<QVariantAnimation*>().cend(),
                                 [](const QVariantAnimation* a) { return a->state() == QAbstractAnimation::Running; }));
        paintPending();

        // Recording starts only now, after the window has settled.
        PaintCount paints;
        const QDateTime start = QDateTime::currentDateTimeUtc();
        for (int i = 1; i <= kArrivals; ++i) {
            // Each arrival raises the count by one, moves the last-message time by a millisecond,
            // and sends one Unread change for that channel before delivering and painting.
            f.state.unreadByChannel[channelId] = i;
            f.state.lastMessageAt[channelId] = start.addMSecs(i);
            f.state.notifyListeners({Change::Unread, channelId});
            f.state.deliver();
            paintPending();
        }
        QCOMPARE(counted->look().unreadCount, kArrivals);
        // The tile with the count is painted for it (so paints are seen here), at most once an arrival.
        QVERIFY(paints.of(counted) > 0);
        QVERIFY(paints.of(counted) <= kArrivals);
        ChannelTile* tile = nullptr;
        for (auto* t : sidebar->findChildren<ChannelTile*>())
            if (t->channel().id == channelId) tile = t;
        QCOMPARE(tile != nullptr, inSidebar);
        if (tile) {
            QVERIFY(tile->isUnread());
            // Its mark came with the first message; the count is not shown on it.
            QCOMPARE(paints.of(tile), 1);
        }
        // The sidebar tile may be null for another server's channel; repeatedOutside skips it.
        const QString outside = paints.repeatedOutside({counted, tile});
        QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("painted again outside the changed tiles: ") + outside));
    }

    // A step of a theme slider costs what it changes. The chat's own settings (density, bubbles) lay out and paint
    // the chat's list and nothing else of the window, and set no style sheet; a fraction of a pixel of the corner
    // radius sets none either; a colour restyles and repaints the places around the chat as well.
    void themeStepTouchesWhatItChanges_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("outside");
        QTest::addColumn<bool>("restyles");
        // Density and bubble style stay inside the chat and set no style sheet; a 0.2 pixel radius
        // change paints outside the chat but restyles nothing; an accent change does both.
        QTest::newRow("density") << "density" << false << false;
        QTest::newRow("bubbles") << "bubbles" << false << false;
        QTest::newRow("radius by a fraction") << "radius" << true << false;
        QTest::newRow("accent") << "accent" << true << true;
    }
    void themeStepTouchesWhatItChanges() {
        QFETCH(QString, change);
        QFETCH(bool, outside);
        QFETCH(bool, restyles);
        ScreenFixture f;
        HomeShell* shell = showChannel(f);
        // showChannel leaves fades running; waiting for them keeps their paints out of the
        // recording.
        QVERIFY(settled(f));
        auto* chat = qobject_cast<ChatView*>(shell->contentSlot()->view());
        QVERIFY(chat);
        const ThemeTokens t = f.theme.tokens();
        // Each row changes one token with copyWith, leaving the rest of the current theme as it
        // is; the accent is an opaque ARGB value.
        const ThemeTokens next = change == u"density"   ? t.copyWith({.messageDensity = t.messageDensity + 0.3})
                                 : change == u"bubbles" ? t.copyWith({.bubbleStyle = !t.bubbleStyle})
                                 : change == u"radius"  ? t.copyWith({.cornerRadius = t.cornerRadius + 0.2})
                                                        : t.copyWith({.accent = 0xFF00897B});
        WidgetEvents events(chat);
        awaitTask(f.theme.apply(next));
        // Two rounds let paints raised while the first round is handled be delivered too.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // The rows are painted again in every case; the chat's header only when the step reaches beyond the rows.
        QVERIFY(events.painted.contains(chat->messageList()->viewport()));
        QVERIFY2(events.paintedOutside.isEmpty() != outside, qPrintable(events.paintedOutside.join(u' ')));
        // The chat header, inside the chat, is painted exactly when the row expects paints outside
        // the chat.
        QCOMPARE(events.painted.contains(chat->findChild<QWidget*>(QStringLiteral("chat_header"))), outside);
        QVERIFY2((events.restyled > 0) == restyles, qPrintable(events.restyledNames.join(u' ')));
    }

    // However a theme got where it is, step by step, the window looks as one built with it.
    void themeStepsLookAsAWindowBuiltWithTheTheme() {
        // Density goes to 1.15, 1.30 and 1.45, counted from 1.0 rather than from the starting
        // value; the radius then falls by 0.7 six times from 14.0 to 9.8; bubbles go off and the
        // accent changes. The light preset then takes over those three settings, density drops to
        // 0.8, and the last step sets the radius to 9.6.
        auto steps = [](const ThemeTokens& from) {
            std::vector<ThemeTokens> out;
            ThemeTokens t = from;
            for (int i = 1; i <= 3; ++i) out.push_back(t = t.copyWith({.messageDensity = 1.0 + 0.15 * i}));
            for (int i = 1; i <= 6; ++i) out.push_back(t = t.copyWith({.cornerRadius = 14.0 - 0.7 * i}));
            out.push_back(t = t.copyWith({.bubbleStyle = false}));
            out.push_back(t = t.copyWith({.accent = 0xFF00897B}));
            ThemeTokens light = ThemeTokens::lightPreset();
            light.cornerRadius = t.cornerRadius;
            light.messageDensity = t.messageDensity;
            light.bubbleStyle = t.bubbleStyle;
            out.push_back(t = light);
            out.push_back(t = t.copyWith({.messageDensity = 0.8}));
            out.push_back(t.copyWith({.cornerRadius = 9.6}));
            return out;
        };
        QImage stepped;
        ThemeTokens last;
        {
            ScreenFixture f;
            showChannel(f);
            for (const ThemeTokens& t : steps(f.theme.tokens())) {
                awaitTask(f.theme.apply(t));
                QCoreApplication::processEvents();
            }
            // The tokens the steps ended with are read from the theme and become the starting
            // theme of the second window.
            last = f.theme.tokens();
            QVERIFY(settled(f));
            stepped = f.grab(nullptr, QStringLiteral("theme-stepped.png"));
        }
        ScreenFixture f;
        // The second window is built after the theme is applied, so it never goes through the
        // steps.
        awaitTask(f.theme.apply(last));
        showChannel(f);
        QVERIFY(settled(f));
        const QImage built = f.grab(nullptr, QStringLiteral("theme-built.png"));
        QCOMPARE(stepped.size(), built.size());
        int differing = 0;
        // Every pixel must match; differing pixels are counted so a failure reports how many.
        for (int y = 0; y < built.height(); ++y)
            for (int x = 0; x < built.width(); ++x) differing += stepped.pixel(x, y) != built.pixel(x, y);
        QCOMPARE(differing, 0);
    }

    void railGradientFillsTheRail() {
        ScreenFixture f;
        populate(f);
        ThemeTokens t = ThemeTokens::darkPreset();
        // A two-colour gradient on the dark preset, applied before the shell is built.
        t.railGradient = std::vector<Argb>{0xFF112233, 0xFF445566};
        awaitTask(f.theme.apply(t));
        auto* shell = f.show(new HomeShell(f.context));
        step(shell, f, QStringLiteral("tab:servers"));
        const QImage rail = f.grab(shell->rail());
        // Two pixels in from the left, the top row must be the first colour and the bottom row the
        // second.
        QCOMPARE(QColor(rail.pixel(2, 0)).rgb(), QColor(0xFF112233).rgb());
        QCOMPARE(QColor(rail.pixel(2, rail.height() - 1)).rgb(), QColor(0xFF445566).rgb());
    }
};

// Supplies main, which creates the application and runs every private slot, each data slot's rows
// feeding its test.
QTEST_MAIN(TestHomeShell)
#include "test_home_shell.moc"
