// Benchmark, run by hand (not a CTest suite): the path a user takes, in the real window. The reference service runs
// as a program of its own, a second user's client runs headless in a child process, and this process holds the
// window, signed in, with a server of three text channels. The peer sends a burst of N messages into a channel the
// window does not show; the window then opens that channel; then the window shows another channel and the same burst
// arrives into it. For each phase: the wall time until it is done (every message held, or every row of the opened
// channel in the list), the longest time the UI thread's loop went without a turn (wall and CPU), the UI thread's CPU
// time, and the client's RSS and PSS after it. Then two personalization sliders are dragged, and the peer adds many
// distinct reactions to the message at the top of the shown channel (in view), one after another through the service;
// the window is watched while they arrive and for a second after, the message still in view.
// With --servers, a run of its own: a headless owner (no gateway) makes that many servers for the window's user
// before the window signs in; the sign-in's reply then holds them all, a server is opened from the rail, and the
// whole list is fetched again while that server is open.
//
//   xvfb-run -a build/tests/chat/bench_real_path              (1,000, then 10,000 messages, each in a fresh run)
//   xvfb-run -a build/tests/chat/bench_real_path --messages 3000,10000,30000,100000 [--reactions 5000]
//       [--servers 3000] [--port 8821]
//
// Each size runs in a process of its own; at the end one table has a row per size (and one for the servers).
//
// With QALMORA_BLOCK_STACKS set, the UI thread's stacks during each phase's longest block are printed as well.

#include "core/async.h"
#include "core/encrypted_file_store.h"
#include "root/app_lock_gate.h"
#include "root/qalmora_app.h"
#include "root/root_router.h"
#include "root/state_shell_session.h"
#include "screens/app_context.h"
#include "screens/auth/auth_screen.h"
#include "screens/chat/chat_view.h"
#include "screens/chat/message_list_model.h"
#include "screens/chat/message_list_view.h"
#include "screens/home/home_shell.h"
#include "screens/home/rail_icon.h"
#include "screens/home/section_slot.h"
#include "screens/home/server_rail.h"
#include "screens/home/tactical_tab.h"
#include "screens/home/tactical_top_bar.h"
#include "screens/sidebars/channel_sidebar.h"
#include "screens/sidebars/channel_tile.h"
#include "support/await_task.h"
#include "support/block_sampler.h"
#include "support/loop_probe.h"
#include "theme/rest_theme_account_api.h"
#include "theme/theme_provider.h"
#include "ui/window_peer.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <memory>

#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

using window_peer::PeerProcess;

namespace {

constexpr int kPhaseTimeoutMs = 600000;
constexpr int kSliderSteps = 20;

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "bench_real_path: %s\n", qPrintable(why));
    std::exit(1);
}

// RSS and PSS of this process, in MiB.
std::pair<double, double> memoryMiB() {
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    double rss = 0, pss = 0;
    if (!f.open(QIODevice::ReadOnly)) return {rss, pss};
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2) continue;
        if (parts[0] == "Rss:") rss = parts[1].toDouble() / 1024;
        if (parts[0] == "Pss:") pss = parts[1].toDouble() / 1024;
    }
    return {rss, pss};
}

// CPU time of a whole process (every thread), in ms; 0 when it cannot be read.
double processCpuMs(qint64 pid) {
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/stat").arg(pid) : QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // The fields after the command's closing parenthesis; utime and stime are the 14th and 15th of the line.
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The processes whose CPU each phase reports besides this one: the peer and the reference service.
qint64 gPeerPid = 0, gServicePid = 0;

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

// Lets the loop run until `done` holds (or the phase times out).
bool waitUntil(const std::function<bool()>& done, int timeoutMs = kPhaseTimeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs) return false;
        QTest::qWait(2);
    }
    return true;
}

void click(QWidget* widget) {
    if (!widget || !widget->isVisible()) fail(QStringLiteral("nothing to click"));
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The reference service as a child process on a loopback port.
class ServiceProcess {
public:
    explicit ServiceProcess(quint16 port) {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // It goes with this process, also when this one is killed.
        _process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        _process.start(QStringLiteral(QALMORA_REFERENCE_SERVICE), {"--port", QString::number(port)});
        if (!_process.waitForStarted()) fail(QStringLiteral("the reference service does not start"));
        if (!waitUntil([&] { return _process.canReadLine(); }, 10000))
            fail(QStringLiteral("the reference service does not listen on port %1").arg(port));
        const QString line = QString::fromUtf8(_process.readLine());
        const auto match = QRegularExpression(QStringLiteral("listening on (\\S+) \\(gateway (\\S+)\\)")).match(line);
        if (!match.hasMatch()) fail(QStringLiteral("unexpected service output: ") + line);
        restBase = match.captured(1);
        gatewayUrl = match.captured(2);
    }
    ~ServiceProcess() {
        _process.terminate();
        if (!_process.waitForFinished(3000)) _process.kill();
    }
    QString restBase, gatewayUrl;
    qint64 processId() const { return _process.processId(); }

private:
    QProcess _process;
};

struct Phase {
    const char* what;
    double wallMs = 0;
    double cpuMs = 0;
    double gapMs = 0, gapCpuMs = 0;
    double rss = 0, pss = 0;
    // CPU of the whole processes in the span: this one (every thread), the peer, the reference service.
    double clientMs = 0, peerMs = 0, serviceMs = 0;
};

// Runs `start`, then the loop until `done` holds; the figures of that span, the memory after it.
Phase measure(const char* what, const std::function<void()>& start, const std::function<bool()>& done) {
    std::unique_ptr<BlockSampler> sampler;
    if (qEnvironmentVariableIsSet("QALMORA_BLOCK_STACKS")) {
        sampler = std::make_unique<BlockSampler>();
        sampler->start();
    }
    LoopProbe probe;
    probe.start();
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuMs();
    const double client0 = processCpuMs(0), peer0 = processCpuMs(gPeerPid), service0 = processCpuMs(gServicePid);
    start();
    if (!waitUntil(done)) fail(QStringLiteral("%1: not done after %2 s").arg(what).arg(kPhaseTimeoutMs / 1000));
    // Done once the loop is quiet too: the last notification's work (the history's reactions, the read mark) may
    // follow the condition.
    Phase p{what};
    for (;;) {
        p.wallMs = double(wall.nsecsElapsed()) / 1e6;
        p.cpuMs = threadCpuMs() - cpu0;
        // The loop itself, not QTest::qWait: that sleeps 10 ms between its passes, which the probe would count.
        QEventLoop quiet;
        QTimer::singleShot(50, &quiet, &QEventLoop::quit);
        quiet.exec();
        p.clientMs = processCpuMs(0) - client0;
        p.peerMs = gPeerPid ? processCpuMs(gPeerPid) - peer0 : 0;
        p.serviceMs = gServicePid ? processCpuMs(gServicePid) - service0 : 0;
        if (threadCpuMs() - cpu0 - p.cpuMs < 5) break;
    }
    std::tie(p.gapMs, p.gapCpuMs) = probe.stop();
    if (sampler) {
        sampler->stop();
        const auto [from, to] = probe.longestSpanNs();
        qInfo("stacks of the longest block of \"%s\":", what);
        sampler->report(from, to);
    }
    std::tie(p.rss, p.pss) = memoryMiB();
    return p;
}

// One row of the closing table, written by each run's process to a file the first process reads.
void writeRow(const QString& path, const Json& row) {
    if (path.isEmpty()) return;
    QFile f(path);
    if (!f.open(QIODevice::Append)) fail(QStringLiteral("cannot write ") + path);
    f.write(QByteArray::fromStdString(row.dump()) + '\n');
}

class Bench {
public:
    Bench(int messages, int reactions, quint16 port, QString rowFile)
        : _messages(messages), _reactions(reactions), _service(port), _rowFile(std::move(rowFile)) {
        _store = std::make_shared<EncryptedFileStore>(_dir.filePath(QStringLiteral("secure_store")),
                                                      EncryptedFileStore::devKeyFile(_dir.filePath("dev.key")));
        SecureStorage::setBackend(_store);
        Preferences::useFile(_dir.filePath(QStringLiteral("preferences.json")));
    }

    void run() {
        const QString rest = _service.restBase, gateway = _service.gatewayUrl;
        QalmoraApp::Dependencies deps{
            [rest]() -> std::unique_ptr<ThemeAccountApi> {
                return std::make_unique<RestThemeAccountApi>(std::make_unique<ApiClient>(rest));
            },
            [rest, gateway] { return AppStateSession::owned(rest, gateway); },
        };
        QalmoraApp app(deps);
        _app = &app;
        app.resize(1280, 720);
        app.show();
        app.activateWindow();
        if (!QTest::qWaitForWindowExposed(&app)) fail(QStringLiteral("the window is not shown"));
        PeerProcess peer(rest, gateway);
        gPeerPid = peer.processId();
        gServicePid = _service.processId();
        peer.call(Json{{"op", "register"}, {"username", "peer"}, {"password", "battery-staple-2"}});
        signIn();
        const auto [hidden, shown] = makeServer(peer);

        openChannel(shown);
        const auto [rss0, pss0] = memoryMiB();
        qInfo("%d messages; load average %s; RSS %.1f MiB, PSS %.1f MiB with an empty channel open", _messages,
              qPrintable(loadAverage()), rss0, pss0);

        const std::size_t n = std::size_t(_messages);
        std::vector<Phase> phases;
        phases.push_back(measure(
            "burst into a channel not shown",
            [&] {
                peer.post(Json{{"op", "burst"}, {"channelId", json::toStd(hidden)}, {"count", _messages}});
            },
            [&] { return held(hidden) == n; }));
        const Json sends = peer.answer(kPhaseTimeoutMs);

        // Done once the history load has ended and every row is in the view. The load merges its reply into the
        // timeline in place, so the list itself need not change when the burst already brought every message.
        bool historyLoaded = false;
        const QMetaObject::Connection loadEnded =
            QObject::connect(&state(), &AppState::historyLoadEnded, [&](const QString& channelId) {
                if (channelId == hidden) historyLoaded = true;
            });
        phases.push_back(measure(
            "opening it, until all rows are in the list", [&] { click(tile(hidden)); },
            [&] {
                ChatView* chat = chatView();
                return chat && chat->channel().id == hidden && historyLoaded &&
                       chat->messageModel().rowCount() == _messages && chat->messageList()->isVisible();
            }));
        QObject::disconnect(loadEnded);

        {
            // How much of the growth is memory the allocator holds free, not data.
            malloc_trim(0);
            const auto [rss, pss] = memoryMiB();
            qInfo("%-44s RSS %6.1f MiB, PSS %6.1f MiB", "the same, once the allocator let free pages go", rss, pss);
        }

        openChannel(shown);
        phases.push_back(measure(
            "burst into the channel shown",
            [&] {
                peer.post(Json{{"op", "burst"}, {"channelId", json::toStd(shown)}, {"count", _messages}});
            },
            [&] {
                ChatView* chat = chatView();
                return chat && chat->messageModel().rowCount() == _messages;
            }));
        peer.answer(kPhaseTimeoutMs);

        // Drags of two sliders of the personalization page: a step every 16 ms, each handed to the theme as the page
        // does (a slider 240 px wide, moved a pixel a step), the window showing the channel of the second burst.
        struct Drag {
            const char* what;
            std::function<ThemeTokens(const ThemeTokens&, int)> step;
            Phase phase{what};
            int writes = 0;
        };
        std::vector<Drag> drags = {
            {"slider drag: corner radius, 20 steps",
             [](const ThemeTokens& t, int i) { return t.copyWith({.cornerRadius = 8.0 + 0.1 * i}); }},
            {"slider drag: message density, 20 steps",
             [](const ThemeTokens& t, int i) { return t.copyWith({.messageDensity = 1.0 + 0.003 * i}); }},
        };
        for (Drag& d : drags) {
            const int writesBefore = Preferences::fileWrites();
            int applied = 0;
            QTimer timer;
            timer.setInterval(16);
            QObject::connect(&timer, &QTimer::timeout, [&] {
                ThemeProvider& theme = _app->context().theme;
                detach(theme.apply(d.step(theme.tokens(), applied)));
                if (++applied == kSliderSteps) timer.stop();
            });
            d.phase = measure(
                d.what, [&] { timer.start(); }, [&] { return applied == kSliderSteps; });
            QTest::qWait(1000);
            d.writes = Preferences::fileWrites() - writesBefore;
        }

        for (const Phase& p : phases) {
            qInfo(
                "%-44s wall %8.1f ms   UI-thread CPU %8.1f ms   longest block %7.1f ms (CPU %7.1f ms)   "
                "RSS %6.1f MiB, PSS %6.1f MiB after",
                p.what, p.wallMs, p.cpuMs, p.gapMs, p.gapCpuMs, p.rss, p.pss);
            qInfo(
                "%-44s CPU of the processes: this one %8.1f ms (all threads), the peer %8.1f ms, the service %8.1f ms",
                "", p.clientMs, p.peerMs, p.serviceMs);
        }
        qInfo("%-44s UI-thread CPU %6.2f ms per message", "burst into the channel shown", phases[2].cpuMs / _messages);
        {
            // The sending side: the peer's cost per send in each tenth of its burst; flat when a send costs the same
            // however many copies before it still wait for their echo.
            QString tenths;
            for (const Json& ms : sends.at("tenthsMs"))
                tenths += QString::number(ms.get<double>() * 10 / std::max(1, _messages), 'f', 3) + u' ';
            qInfo("%-44s ms per send, by tenth: %s", "the peer's burst", qPrintable(tenths));
        }
        qInfo("%-44s RSS %+6.1f MiB, PSS %+6.1f MiB", "growth, empty channel -> burst channel open",
              phases[1].rss - rss0, phases[1].pss - pss0);
        for (const Drag& d : drags) {
            qInfo("%-44s UI-thread CPU %6.1f ms per step   longest block %6.1f ms   preference file writes: %d", d.what,
                  d.phase.cpuMs / kSliderSteps, d.phase.gapMs, d.writes);
        }

        // Reactions on the message at the top of the shown channel, which the list shows.
        Phase reacting{"reactions"}, sitting{"reactions in view"};
        if (_reactions > 0) {
            const ChannelTimeline* timeline = state().messagesByChannel.find(shown);
            const QString target = timeline->front().id;
            auto reactionsOn = [&] {
                const ChatMessage* m = state().messagesByChannel.find(shown)->find(target);
                return m ? int(m->reactions->size()) : 0;
            };
            reacting = measure(
                "reactions arriving on a message in view",
                [&] {
                    peer.post(Json{{"op", "react"}, {"messageId", json::toStd(target)}, {"count", _reactions}});
                },
                [&] { return reactionsOn() == _reactions; });
            peer.answer(kPhaseTimeoutMs);
            // The message stays in view for a second: what does the window do meanwhile?
            QElapsedTimer sat;
            sitting = measure(
                "the same, a second with the message in view", [&] { sat.start(); },
                [&] { return sat.elapsed() >= 1000; });
            qInfo("%-44s wall %8.1f ms   UI-thread CPU %8.1f ms   longest block %7.1f ms (CPU %6.1f ms)", reacting.what,
                  reacting.wallMs, reacting.cpuMs, reacting.gapMs, reacting.gapCpuMs);
            qInfo("%-44s UI-thread CPU %8.1f ms in %.0f ms   longest block %7.1f ms", sitting.what, sitting.cpuMs,
                  sitting.wallMs, sitting.gapMs);
        }
        qInfo("load average at end: %s", qPrintable(loadAverage()));
        writeRow(_rowFile, Json{{"kind", "messages"},
                                {"messages", _messages},
                                {"hiddenBurstWallS", phases[0].wallMs / 1000},
                                {"openBlockMs", phases[1].gapMs},
                                {"openCpuMs", phases[1].cpuMs},
                                {"burstCpuPerMessageMs", phases[2].cpuMs / _messages},
                                {"burstBlockMs", phases[2].gapMs},
                                {"burstWallS", phases[2].wallMs / 1000},
                                {"burstClientCpuS", phases[2].clientMs / 1000},
                                {"burstPeerCpuS", phases[2].peerMs / 1000},
                                {"burstServiceCpuS", phases[2].serviceMs / 1000},
                                {"radiusCpuPerStepMs", drags[0].phase.cpuMs / kSliderSteps},
                                {"densityCpuPerStepMs", drags[1].phase.cpuMs / kSliderSteps},
                                {"densityBlockMs", drags[1].phase.gapMs},
                                {"rssGrowthMiB", phases[1].rss - rss0},
                                {"rssPerMessageKiB", (phases[1].rss - rss0) * 1024 / _messages},
                                {"reactions", _reactions},
                                {"reactionsBlockMs", reacting.gapMs},
                                {"reactionsCpuMs", reacting.cpuMs},
                                {"reactionsWallS", reacting.wallMs / 1000},
                                {"inViewCpuMsPerS", sitting.wallMs > 0 ? sitting.cpuMs * 1000 / sitting.wallMs : 0},
                                {"inViewBlockMs", sitting.gapMs},
                                {"load", json::toStd(loadAverage())}});
        _app = nullptr;
    }

    // The window's user already belongs to `servers` servers when it signs in.
    void runServers(int servers) {
        const QString rest = _service.restBase, gateway = _service.gatewayUrl;
        {
            // No gateway: the owner hears nothing of the servers it makes.
            PeerProcess owner(rest, QStringLiteral("ws://127.0.0.1:1/"));
            const Json me = owner.call(Json{{"op", "register"}, {"username", "ana"}, {"password", "correct-horse-1"}});
            _tag = QString::fromStdString(me.at("user").at("tag").get<std::string>());
            owner.call(Json{{"op", "makeServers"}, {"count", servers}}, kPhaseTimeoutMs);
        }
        QalmoraApp::Dependencies deps{
            [rest]() -> std::unique_ptr<ThemeAccountApi> {
                return std::make_unique<RestThemeAccountApi>(std::make_unique<ApiClient>(rest));
            },
            [rest, gateway] { return AppStateSession::owned(rest, gateway); },
        };
        QalmoraApp app(deps);
        _app = &app;
        app.resize(1280, 720);
        app.show();
        app.activateWindow();
        if (!QTest::qWaitForWindowExposed(&app)) fail(QStringLiteral("the window is not shown"));
        RootRouter* router = _app->lockGate()->router();
        if (!waitUntil([&] { return router->currentScreen() == RootRouter::Screen::SignIn; }, 15000))
            fail(QStringLiteral("no sign-in screen"));
        auto* auth = qobject_cast<AuthScreen*>(router->currentWidget());
        if (auth->isRegisterMode()) click(auth->findChild<QPushButton*>(QStringLiteral("authSwitch")));
        auth->findChild<QLineEdit*>(QStringLiteral("usernameInput"))->setText(QStringLiteral("ana"));
        auth->findChild<QLineEdit*>(QStringLiteral("tagInput"))->setText(_tag);
        auth->findChild<QLineEdit*>(QStringLiteral("passwordInput"))->setText(QStringLiteral("correct-horse-1"));
        qInfo("%d servers; load average %s", servers, qPrintable(loadAverage()));
        const Phase signingIn = measure(
            "sign-in, until the state holds every server",
            [&] { click(auth->findChild<QPushButton*>(QStringLiteral("authSubmit"))); },
            [&] { return shell() && int(state().servers.size()) == servers; });
        const Phase railShown = measure(
            "servers section, until the rail shows its tiles",
            [&] { click(shell()->topBar()->tab(TopSection::servers)); },
            [&] { return !shell()->rail()->serverTiles().empty(); });
        const Phase opened = measure(
            "the last server opened from the rail", [&] { click(shell()->rail()->tileFor(state().servers.back().id)); },
            [&] { return !shell()->sidebarSlot()->findChildren<ChannelTile*>().isEmpty(); });
        // The whole list again while the window shows it (as after a server's change elsewhere): the reply holds
        // every server, and the rail, the sidebars and the chat view take it in.
        int serverNews = 0;
        const QMetaObject::Connection news =
            QObject::connect(&state(), &ChangeNotifier::updated, [&](const ChangeSet& c) {
                if (c.any(Change::Servers)) ++serverNews;
            });
        const Phase refreshed = measure(
            "the server list refreshed, the server open", [&] { detach(state().refreshServers()); },
            [&] { return serverNews > 0; });
        QObject::disconnect(news);
        for (const Phase& p : {signingIn, railShown, opened, refreshed}) {
            qInfo("%-44s wall %8.1f ms   UI-thread CPU %8.1f ms   longest block %7.1f ms (CPU %7.1f ms)", p.what,
                  p.wallMs, p.cpuMs, p.gapMs, p.gapCpuMs);
        }
        writeRow(_rowFile, Json{{"kind", "servers"},
                                {"servers", servers},
                                {"signInBlockMs", signingIn.gapMs},
                                {"railBlockMs", railShown.gapMs},
                                {"openBlockMs", opened.gapMs},
                                {"refreshBlockMs", refreshed.gapMs},
                                {"load", json::toStd(loadAverage())}});
        _app = nullptr;
    }

private:
    AppState& state() const { return _app->context().state; }
    HomeShell* shell() const { return qobject_cast<HomeShell*>(_app->lockGate()->router()->homeShell()); }
    ChatView* chatView() const { return shell() ? qobject_cast<ChatView*>(shell()->contentSlot()->view()) : nullptr; }
    std::size_t held(const QString& channelId) const {
        const ChannelTimeline* timeline = state().messagesByChannel.find(channelId);
        return timeline ? timeline->size() : 0;
    }

    void signIn() {
        RootRouter* router = _app->lockGate()->router();
        if (!waitUntil([&] { return router->currentScreen() == RootRouter::Screen::SignIn; }, 15000))
            fail(QStringLiteral("no sign-in screen"));
        auto* auth = qobject_cast<AuthScreen*>(router->currentWidget());
        if (!auth->isRegisterMode()) click(auth->findChild<QPushButton*>(QStringLiteral("authSwitch")));
        auth->findChild<QLineEdit*>(QStringLiteral("usernameInput"))->setText(QStringLiteral("ana"));
        auth->findChild<QLineEdit*>(QStringLiteral("passwordInput"))->setText(QStringLiteral("correct-horse-1"));
        click(auth->findChild<QPushButton*>(QStringLiteral("authSubmit")));
        if (!waitUntil([&] { return router->currentScreen() == RootRouter::Screen::Home && shell(); }, 15000))
            fail(QStringLiteral("registration did not reach the main window"));
    }

    // A server with the channels "hidden-burst" and "shown-burst" that the peer has joined.
    std::pair<QString, QString> makeServer(PeerProcess& peer) {
        const ApiResponse server = awaitTask(state().api.createServer(QStringLiteral("Bench")));
        const QString serverId = json::requireString(server.body, "id");
        QString ids[2];
        const QString names[2] = {QStringLiteral("hidden-burst"), QStringLiteral("shown-burst")};
        for (int i = 0; i < 2; ++i) {
            const ApiResponse c =
                awaitTask(state().api.createChannel(serverId, names[i], QStringLiteral("TEXT"), std::nullopt));
            ids[i] = json::requireString(c.body, "id");
        }
        const ApiResponse invite = awaitTask(state().api.createInvite(serverId, {}));
        peer.call(Json{{"op", "joinInvite"}, {"code", json::requireString(invite.body, "code").toStdString()}});
        peer.call(Json{{"op", "refreshMembers"}, {"serverId", serverId.toStdString()}});
        awaitTask(state().refreshServers());
        awaitTask(state().refreshMembers(serverId));
        click(shell()->topBar()->tab(TopSection::servers));
        if (!waitUntil([&] { return !shell()->rail()->serverTiles().empty(); }, 10000))
            fail(QStringLiteral("the server has no tile"));
        click(shell()->rail()->serverTiles().front());
        if (!waitUntil([&] { return tile(ids[1]) != nullptr; }, 10000))
            fail(QStringLiteral("the channels have no tiles"));
        return {ids[0], ids[1]};
    }

    ChannelTile* tile(const QString& channelId) const {
        for (ChannelTile* t : shell()->sidebarSlot()->findChildren<ChannelTile*>())
            if (t->isVisible() && t->channel().id == channelId) return t;
        return nullptr;
    }

    void openChannel(const QString& channelId) {
        click(tile(channelId));
        if (!waitUntil([&] { return chatView() && chatView()->channel().id == channelId; }, 10000))
            fail(QStringLiteral("the channel does not open"));
        QTest::qWait(500);
    }

    const int _messages;
    const int _reactions;
    ServiceProcess _service;
    const QString _rowFile;
    QString _tag;
    QTemporaryDir _dir;
    std::shared_ptr<SecureStoreBackend> _store;
    QalmoraApp* _app = nullptr;
};

// The table of every run's row, one line per size.
void printTable(const QString& rowFile) {
    QFile f(rowFile);
    if (!f.open(QIODevice::ReadOnly)) return;
    std::vector<Json> messages, servers;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        Json row = Json::parse(line.toStdString());
        (row.at("kind") == "servers" ? servers : messages).push_back(std::move(row));
    }
    auto num = [](const Json& row, const char* key) { return row.at(key).get<double>(); };
    if (!messages.empty()) {
        std::printf(
            "\n| messages | open: longest block ms | burst shown: UI CPU ms/msg | burst shown: wall s | "
            "burst shown: CPU s window/peer/service | burst hidden: wall s | density: UI CPU ms/step | density: "
            "longest block ms | RSS growth MiB | "
            "KiB/msg | reactions | reactions: longest block ms | in view: UI CPU ms/s | load |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
        for (const Json& r : messages) {
            std::printf(
                "| %d | %.1f | %.3f | %.1f | %.1f/%.1f/%.1f | %.1f | %.1f | %.1f | %.1f | %.2f | %d | %.1f | %.1f | %s "
                "|\n",
                r.at("messages").get<int>(), num(r, "openBlockMs"), num(r, "burstCpuPerMessageMs"),
                num(r, "burstWallS"), num(r, "burstClientCpuS"), num(r, "burstPeerCpuS"), num(r, "burstServiceCpuS"),
                num(r, "hiddenBurstWallS"), num(r, "densityCpuPerStepMs"), num(r, "densityBlockMs"),
                num(r, "rssGrowthMiB"), num(r, "rssPerMessageKiB"), r.at("reactions").get<int>(),
                num(r, "reactionsBlockMs"), num(r, "inViewCpuMsPerS"), r.at("load").get<std::string>().c_str());
        }
    }
    for (const Json& r : servers) {
        std::printf(
            "\n| servers | sign-in: longest block ms | rail: longest block ms | open a server: longest block ms "
            "| list refreshed: longest block ms | load |\n|---|---|---|---|---|---|\n| %d | %.1f | %.1f | %.1f | %.1f "
            "| %s |\n",
            r.at("servers").get<int>(), num(r, "signInBlockMs"), num(r, "railBlockMs"), num(r, "openBlockMs"),
            num(r, "refreshBlockMs"), r.at("load").get<std::string>().c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--peer") == 0) return window_peer::runPeer(argv[2], argv[3]);
    const QStringList args = app.arguments();
    auto option = [&](const char* name) {
        const qsizetype at = args.indexOf(QString::fromLatin1(name));
        return at > 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };
    const QString portText = option("--port");
    const quint16 port = portText.isEmpty() ? 8821 : quint16(portText.toUInt());
    const QString reactionsText = option("--reactions");
    const int reactions = reactionsText.isEmpty() ? 2000 : reactionsText.toInt();
    const QString rowFile = option("--row-file");
    if (!option("--run").isEmpty()) {
        // One run, in this process.
        const QStringList run = option("--run").split(u'=');
        if (run.value(0) == u"servers") {
            Bench(0, 0, port, rowFile).runServers(run.value(1).toInt());
        } else {
            Bench(run.value(1).toInt(), reactions, port, rowFile).run();
        }
        return 0;
    }
    QStringList runs;
    const QString sizes = option("--messages");
    for (const QString& n : (sizes.isEmpty() ? QStringLiteral("1000,10000") : sizes).split(u',', Qt::SkipEmptyParts))
        runs << QStringLiteral("messages=") + n.trimmed();
    if (const QString servers = option("--servers"); !servers.isEmpty()) {
        if (sizes.isEmpty()) runs.clear();
        runs << QStringLiteral("servers=") + servers;
    }
    // Each run in a process of its own, so that the memory figures start from the same place.
    QTemporaryDir dir;
    const QString rows = dir.filePath(QStringLiteral("rows.jsonl"));
    int failed = 0;
    for (const QString& run : runs) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--run", run, "--reactions", QString::number(reactions),
                                                              "--port", QString::number(port), "--row-file", rows});
        child.waitForFinished(-1);
        failed += child.exitCode() != 0;
    }
    printTable(rows);
    return failed;
}
