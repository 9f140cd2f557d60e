// Benchmark, run by hand (not a CTest suite): a channel of 10,000 messages, or --messages N (short, medium and long
// texts, replies, reactions, several authors) opened in the chat view, its history reloaded, the window resized step by
// step, the theme's accent colour changed, the language changed, a new message, typing and presence events (one at a
// time and floods of thousands in one read), reactions and two edits arriving, the pointer moving over a
// 400,000-character message and scrolling within it, and a 1,000,000-character message scrolled past from above and
// from below. For each step: the UI thread's CPU time until the loop is idle again and the longest time the loop went
// without a turn (wall and CPU). Prints the load average too: on a shared machine the wall times are the scheduler's
// as much as ours.
//
//   QT_QPA_PLATFORM=offscreen build/tests/chat/bench_chat_view [--messages N] [QTest options]

#include "chat_fixture.h"
#include "core/async.h"
#include "screens/chat/chat_view.h"
#include "screens/chat/message_list_view.h"
#include "support/loop_probe.h"

#include <QEventLoop>
#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <numeric>

using namespace chat_test;

namespace {

// The channel's size.
int messageCount = 10000;
const QString kChannel = QStringLiteral("c1");

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

QString textFor(int i) {
    static const QString words = QStringLiteral(
        "the quick brown fox jumps over the lazy dog while a long message keeps running across the list so that it "
        "has to wrap over several lines of the chat view and measure its height again at every width ");
    switch (i % 10) {
        case 0:
            return QStringLiteral("ok");
        case 1:
            return QStringLiteral("message %1").arg(i);
        case 2:
            return QStringLiteral("sounds good, see you at %1").arg(i % 24);
        case 3:
        case 4:
            return QStringLiteral("short one 👍 %1").arg(i);
        case 5:
            return QStringLiteral("lol");
        case 6:
        case 7:
            return words.left(80 + i % 60);
        case 8:
            return words + QString::number(i);
        default:
            return words + u'\n' + words + u'\n' + words.left(i % 150) + QString::number(i);
    }
}

ChatMessage messageFor(int i) {
    static const char* authors[] = {"u1", "u2", "u3", "u4", "u5", "u6"};
    const QString author = QString::fromLatin1(authors[(i * 7 / 3) % 6]);
    std::optional<QString> replyTo;
    if (i % 9 == 4 && i > 10) replyTo = QStringLiteral("m%1").arg(i - 1 - i % 7);
    auto reactions = std::make_shared<Reactions>();
    if (i % 7 == 3) {
        (*reactions)[QStringLiteral("👍")].insert(QStringLiteral("u2"));
        (*reactions)[QStringLiteral("👍")].insert(QStringLiteral("u1"));
    }
    if (i % 23 == 5) (*reactions)[QStringLiteral("🔥")].insert(QStringLiteral("u3"));
    return ChatMessage(
        {.id = QStringLiteral("m%1").arg(i),
         .channelId = kChannel,
         .authorId = author,
         .senderDeviceId = QStringLiteral("dx"),
         .replyToId = replyTo,
         .createdAt = kBase.addSecs(qint64(i) * (40 + (i % 5) * 90)),
         .editedAt = i % 31 == 0 ? std::optional<QDateTime>(kBase.addSecs(qint64(i) * 400)) : std::nullopt,
         .plaintext = textFor(i),
         .reactions = reactions});
}

// History as the service sends it, newest first; the texts are in memory, so the load reuses them.
template <typename List>
Json historyOf(const List& list) {
    Json out = Json::array();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        Json item{{"id", json::toStd(it->id)},
                  {"channelId", json::toStd(it->channelId)},
                  {"authorId", json::toStd(it->authorId)},
                  {"senderDeviceId", json::toStd(it->senderDeviceId)},
                  {"createdAt", json::toStd(it->createdAt.toString(Qt::ISODateWithMs))},
                  {"messageType", "2"},
                  {"ciphertext", "AAAA"}};
        if (it->replyToId) item["replyToId"] = json::toStd(*it->replyToId);
        out.push_back(std::move(item));
    }
    return out;
}

struct Figures {
    double cpuMs = 0;
    double gapMs = 0;
    double gapCpuMs = 0;
};

// Runs `action`, then lets the loop run until `done` holds and a further `settleMs` of wall time has passed; the CPU
// time of the loop's own idle turns (measured once) is taken off.
class Stepper {
public:
    double idleCpuPerMs = 0;

    Figures step(const std::function<void()>& action, int settleMs = 60, const std::function<bool()>& done = {}) {
        LoopProbe probe;
        probe.start();
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = threadCpuMs();
        action();
        if (done) {
            while (!done() && wall.elapsed() < 60000) spin(5);
        }
        spin(settleMs);
        const double cpu = threadCpuMs() - cpu0;
        const auto [gap, gapCpu] = probe.stop();
        return {std::max(0.0, cpu - idleCpuPerMs * double(wall.nsecsElapsed()) / 1e6), gap, gapCpu};
    }

    void calibrate() {
        LoopProbe probe;
        probe.start();
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = threadCpuMs();
        spin(300);
        idleCpuPerMs = (threadCpuMs() - cpu0) / (double(wall.nsecsElapsed()) / 1e6);
        probe.stop();
    }

private:
    static void spin(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

void report(const char* what, const Figures& f) {
    qInfo("%-44s UI-thread CPU %7.1f ms   longest block %6.1f ms (CPU %6.1f ms)", what, f.cpuMs, f.gapMs, f.gapCpuMs);
}

void reportSeries(const char* what, const std::vector<Figures>& all) {
    std::vector<double> cpu;
    double gap = 0, gapCpu = 0;
    for (const Figures& f : all) {
        cpu.push_back(f.cpuMs);
        gap = std::max(gap, f.gapMs);
        gapCpu = std::max(gapCpu, f.gapCpuMs);
    }
    std::sort(cpu.begin(), cpu.end());
    const double mean = std::accumulate(cpu.begin(), cpu.end(), 0.0) / double(cpu.size());
    qInfo("%-44s UI-thread CPU mean %6.1f, median %6.1f, max %6.1f ms   longest block %6.1f ms (CPU %6.1f ms)", what,
          mean, cpu[cpu.size() / 2], cpu.back(), gap, gapCpu);
}

}  // namespace

class BenchChatView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void longChannel();
};

void BenchChatView::longChannel() {
    qInfo("load average at start: %s", qPrintable(loadAverage()));
    ScreenFixture f;
    f.state.currentUser = alice();
    std::vector<ServerMember> members;
    for (int i = 2; i <= 60; ++i) {
        const QByteArray id = "u" + QByteArray::number(i);
        const QByteArray name = "user" + QByteArray::number(i);
        members.push_back(member(id.constData(), name.constData(),
                                 i % 3 == 0 ? std::optional<std::int64_t>(0xFF00AA00 + i) : std::nullopt));
    }
    f.state.membersByServer[QStringLiteral("s1")] = members;
    for (int i = 0; i < 40; ++i) {
        f.state.friends.push_back(FriendEntry::fromJson(Json{
            {"friendshipId", "f" + std::to_string(i)},
            {"status", "ACCEPTED"},
            {"direction", "OUTGOING"},
            {"user", userJson(("w" + std::to_string(i)).c_str(), ("friend" + std::to_string(i)).c_str(), "0003")}}));
    }
    std::vector<ChatMessage> list;
    list.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) list.push_back(messageFor(i));
    f.state.messagesByChannel[kChannel] = list;
    f.service.reply("GET", "/channels/c1/messages", scripted::Reply::json(200, historyOf(list)));
    f.service.reply("GET", "/channels/c1/reactions", scripted::Reply::json(200, Json::array()));

    Stepper stepper;
    stepper.calibrate();

    ChatView* view = nullptr;
    const Figures open = stepper.step(
        [&] {
            view = f.show(new ChatView(f.context, textChannel()));
            view->repaint();
        },
        0);
    report("open (build, lay out, first paint)", open);
    const Figures history =
        stepper.step([] {}, 100, [&] { return !f.service.requestsTo("GET", "/channels/c1/reactions").empty(); });
    report("history reload (texts reused)", history);
    QCOMPARE(view->messageList()->model()->rowCount(), messageCount);

    std::vector<Figures> resizes;
    for (int w = 1240; w >= 760; w -= 40) resizes.push_back(stepper.step([&] { f.window.resize(w, 720); }));
    for (int w = 800; w <= 1280; w += 40) resizes.push_back(stepper.step([&] { f.window.resize(w, 720); }));
    reportSeries("resize, 25 steps of 40 px", resizes);

    std::vector<Figures> heights;
    for (int h = 680; h >= 480; h -= 40) heights.push_back(stepper.step([&] { f.window.resize(1280, h); }));
    reportSeries("resize, height only, 6 steps", heights);

    const ThemeTokens tokens = f.theme.tokens();
    report("theme accent colour changed",
           stepper.step([&] { detach(f.theme.apply(tokens.copyWith({.accent = 0xFF3366FF}))); }));
    std::vector<Figures> slider;
    for (int i = 0; i < 10; ++i) {
        slider.push_back(
            stepper.step([&] { detach(f.theme.apply(f.theme.tokens().copyWith({.cornerRadius = 4.0 + i * 1.5}))); }));
    }
    reportSeries("corner radius slider, 10 steps", slider);
    report("language changed", stepper.step([&] { f.setLanguage(QStringLiteral("de")); }));

    std::vector<Figures> arrivals;
    for (int i = 0; i < 10; ++i) {
        arrivals.push_back(stepper.step([&] {
            f.state.messagesByChannel[kChannel].append(messageFor(messageCount + i));
            f.state.notifyListeners();
        }));
    }
    reportSeries("new message arriving (10 times)", arrivals);

    auto typing = [](int user, const QString& channel) {
        return Json{{"channelId", json::toStd(channel)}, {"userId", "t" + std::to_string(user)}};
    };
    auto presence = [](int user) {
        return Json{{"userId", "u" + std::to_string(2 + user % 59)}, {"status", user % 2 ? "idle" : "online"}};
    };
    std::vector<Figures> typings, presences;
    for (int i = 0; i < 10; ++i) typings.push_back(stepper.step([&] { f.state._onTyping(typing(i, kChannel)); }));
    for (int i = 0; i < 10; ++i) presences.push_back(stepper.step([&] { f.state._onPresenceUpdate(presence(i)); }));
    reportSeries("typing event, this channel (10 times)", typings);
    reportSeries("presence event (10 times)", presences);
    // Floods as one read of the gateway delivers them: every event handled before the loop gets a turn.
    report("5,000 typing events in one read", stepper.step([&] {
        for (int i = 0; i < 5000; ++i) f.state._onTyping(typing(i, i % 2 ? kChannel : QStringLiteral("c2")));
    }));
    report("5,000 presence events in one read", stepper.step([&] {
        for (int i = 0; i < 5000; ++i) f.state._onPresenceUpdate(presence(i));
    }));
    report("2,000 reactions in one read", stepper.step([&] {
        for (int i = 0; i < 2000; ++i) {
            f.state._onReaction(Json{{"channelId", "c1"},
                                     {"messageId", "m" + std::to_string(i * 5 % messageCount)},
                                     {"emoji", "🎉"},
                                     {"userId", "u" + std::to_string(2 + i % 59)}},
                                true);
        }
    }));

    auto editAt = [&](int row) {
        return stepper.step([&] {
            ChannelTimeline& timeline = f.state.messagesByChannel[kChannel];
            const ChatMessage& m = timeline[std::size_t(row)];
            timeline.replaceAt(row, m.copyWith({.editedAt = kBase.addSecs(999999),
                                                .plaintext = m.plaintext + QStringLiteral(" (fixed)")}));
            f.state.notifyListeners();
        });
    };
    report("edit arriving, row in view", editAt(3));
    report("edit arriving, row far below", editAt(messageCount * 4 / 5));

    view->messageList()->verticalScrollBar()->setValue(view->messageList()->verticalScrollBar()->maximum() / 2);
    std::vector<Figures> scrolls;
    for (int i = 0; i < 10; ++i) {
        scrolls.push_back(stepper.step(
            [&] {
                QScrollBar* bar = view->messageList()->verticalScrollBar();
                bar->setValue(bar->value() + 600);
            },
            30));
    }
    reportSeries("scroll by 600 px (10 times)", scrolls);
    {
        // One very long message below a short one, the view scrolled so that both show: the pointer going back and
        // forth between them moves the toolbar, hit-tests the row and repaints what the toolbar uncovers.
        QString huge;
        while (huge.size() < 400000) huge += textFor(8);
        huge.truncate(400000);
        f.state.messagesByChannel[kChannel].append(messageFor(messageCount + 20).copyWith({.plaintext = huge}));
        f.state.notifyListeners();
        stepper.step([] {}, 200);
        MessageListView* list = view->messageList();
        QScrollBar* bar = list->verticalScrollBar();
        const int last = list->model()->rowCount() - 1;
        list->scrollTo(list->model()->index(last, 0), QAbstractItemView::PositionAtTop);
        stepper.step([] {}, 100);
        bar->setValue(bar->value() - list->viewport()->height() / 2);
        stepper.step([] {}, 100);
        const QRect above = list->visualRect(list->model()->index(last - 1, 0));
        const QPoint inHuge(list->viewport()->width() / 2, list->viewport()->height() * 3 / 4);
        std::vector<Figures> moves;
        for (int i = 0; i < 20; ++i) {
            moves.push_back(stepper.step(
                [&] {
                    const QPoint pos = i % 2 ? above.center() : inHuge + QPoint(i, 0);
                    QMouseEvent move(QEvent::MouseMove, QPointF(pos), list->viewport()->mapToGlobal(QPointF(pos)),
                                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                    QCoreApplication::sendEvent(list->viewport(), &move);
                },
                20));
        }
        reportSeries("pointer move over a 400,000-character message", moves);
        std::vector<Figures> hugeScrolls;
        for (int i = 0; i < 10; ++i)
            hugeScrolls.push_back(stepper.step([&] { bar->setValue(bar->value() + 300); }, 30));
        reportSeries("scroll by 300 px within it (10 times)", hugeScrolls);
    }
    {
        // A message of a million characters in the middle of the channel, scrolled past: from above it comes into
        // view at its top and the view moves down through it; then the view jumps below it and comes back up
        // through its end.
        QString mega;
        while (mega.size() < 1000000) mega += textFor(8);
        mega.truncate(1000000);
        const int at = messageCount / 2;
        ChannelTimeline& timeline = f.state.messagesByChannel[kChannel];
        timeline.replaceAt(at, timeline[std::size_t(at)].copyWith({.plaintext = mega}));
        f.state.notifyListeners();
        stepper.step([] {}, 100);
        MessageListView* list = view->messageList();
        QScrollBar* bar = list->verticalScrollBar();
        // Far enough above that it is not measured yet (the list measures a screen below the view).
        list->scrollTo(list->model()->index(at - 80, 0), QAbstractItemView::PositionAtTop);
        stepper.step([] {}, 100);
        std::vector<Figures> fromAbove, fromBelow;
        for (int i = 0; i < 20; ++i) fromAbove.push_back(stepper.step([&] { bar->setValue(bar->value() + 300); }, 30));
        reportSeries("a 1,000,000-character message, from above", fromAbove);
        fromBelow.push_back(stepper.step(
            [&] { list->scrollTo(list->model()->index(at + 4, 0), QAbstractItemView::PositionAtTop); }, 30));
        for (int i = 0; i < 10; ++i) fromBelow.push_back(stepper.step([&] { bar->setValue(bar->value() - 300); }, 30));
        reportSeries("the same, jumped past and from below", fromBelow);
    }
    // Pieces, each run alone five times, for where the time goes.
    auto piece = [&](const char* what, const std::function<void()>& run) {
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            const double cpu0 = threadCpuMs();
            run();
            best = std::min(best, threadCpuMs() - cpu0);
        }
        qInfo("%-44s CPU, best of 5: %6.2f ms", what, best);
    };
    {
        // Reading the history reply happens in the REST client, in one turn.
        const QByteArray body = json::serialize(historyOf(f.state.messagesByChannel[kChannel].messages()));
        piece("piece: reading the history reply (REST client)", [&] { (void)json::parse(body); });
    }
    piece("piece: a layout pass of all rows", [&] { view->messageList()->doItemsLayout(); });
    piece("piece: a notification that changes nothing", [&] { f.state.notifyListeners(); });
    piece("piece: painting the rows in view", [&] { view->messageList()->viewport()->repaint(); });
    piece("piece: painting the whole window", [&] { f.window.repaint(); });
    qInfo("load average at end: %s", qPrintable(loadAverage()));
}

int main(int argc, char** argv) {
    // "--messages N" is the benchmark's own; the other arguments are QTest's.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (qstrcmp(argv[i], "--messages") == 0 && i + 1 < argc) {
            messageCount = std::max(10, std::atoi(argv[++i]));
            continue;
        }
        args.push_back(argv[i]);
    }
    int count = int(args.size());
    QApplication app(count, args.data());
    BenchChatView bench;
    return QTest::qExec(&bench, count, args.data());
}
#include "bench_chat_view.moc"
