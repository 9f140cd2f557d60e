// Benchmark, run by hand (not a CTest suite): what hostile outside input costs the window. Huge names and statuses
// (a member's 5 MB display name in a member list of 200, the own 10 MB user name in the home shell's top bar, a 1 MB
// status on a profile card) and gateway floods (5,000 presence and 5,000 typing events pushed at once over the
// loopback socket into a signed-in state with the home shell listening). For each step: the wall time until the loop
// is idle again and the longest time the loop went without a turn (wall and CPU).
//
//   QT_QPA_PLATFORM=offscreen build/tests/chat/bench_outside_input

#include "screens/home/home_shell.h"
#include "screens/sidebars/member_list_sidebar.h"
#include "support/await_task.h"
#include "support/loop_probe.h"
#include "support/screen_fixture.h"
#include "widgets/profile_card.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <functional>

namespace {

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

// Runs `step`, then turns the loop until `done` holds (and a little past), and prints the figures.
void measure(const char* name, const std::function<void()>& step, const std::function<bool()>& done = {}) {
    LoopProbe probe;
    probe.start();
    QElapsedTimer t;
    t.start();
    step();
    if (done && !QTest::qWaitFor(done, 60000)) std::printf("(%s did not finish)\n", name);
    QCoreApplication::processEvents();
    const qint64 ms = t.elapsed();
    const auto [gapMs, gapCpuMs] = probe.stop();
    std::printf("%-52s %8lld ms   longest block %8.1f ms wall %8.1f ms CPU\n", name, static_cast<long long>(ms), gapMs,
                gapCpuMs);
}

Json member(int i, const QString& displayName = {}) {
    Json m = {{"userId", QStringLiteral("u%1").arg(i + 10).toStdString()},
              {"username", QStringLiteral("member%1").arg(i).toStdString()},
              {"tag", "0001"},
              {"status", i % 3 ? "online" : "offline"}};
    if (!displayName.isEmpty()) m["displayName"] = displayName.toStdString();
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::printf("load average %s\n", qPrintable(loadAverage()));

    {
        ScreenFixture f;
        f.state.currentUser = AppUser::fromJson(Json{{"id", "u1"}, {"username", "alice"}, {"tag", "0001"}});
        const ServerModel server = ServerModel::fromJson(Json{{"id", "s1"}, {"name", "Base"}, {"ownerId", "u1"}});
        auto* sidebar = f.show(new MemberListSidebar(f.context, server));
        std::vector<ServerMember> members;
        for (int i = 0; i < 200; ++i) members.push_back(ServerMember::fromJson(member(i)));
        f.state.membersByServer["s1"] = members;
        measure("member list of 200, plain names", [&] {
            f.state.notifyListeners();
            sidebar->grab();
        });
        members[7] = ServerMember::fromJson(member(7, QString(5'000'000, u'w')));
        f.state.membersByServer["s1"] = members;
        measure("member list of 200, one 5 MB display name", [&] {
            f.state.notifyListeners();
            sidebar->grab();
        });
        measure("  the same list refreshed again", [&] {
            f.state.notifyListeners();
            sidebar->grab();
        });
    }
    {
        ScreenFixture f;
        f.state.currentUser = AppUser::fromJson(Json{{"id", "u1"}, {"username", "alice"}, {"tag", "0001"}});
        auto* shell = f.show(new HomeShell(f.context));
        measure("home shell refresh, own plain user name", [&] {
            f.state.notifyListeners();
            shell->grab();
        });
        f.state.currentUser =
            AppUser::fromJson(Json{{"id", "u1"}, {"username", std::string(10'000'000, 'n')}, {"tag", "0001"}});
        measure("home shell refresh, own 10 MB user name", [&] {
            f.state.notifyListeners();
            shell->grab();
        });
    }
    {
        ScreenFixture f;
        const ThemeTokens tokens = f.theme.tokens();
        Json user = {{"id", "u2"}, {"username", "bob"}, {"tag", "0002"}, {"customStatus", std::string(1'000'000, 's')}};
        measure("profile card with a 1 MB status", [&] {
            ProfileCard card(AppUser::fromJson(user), tokens, std::nullopt, {}, false);
            card.resize(340, 500);
            card.grab();
        });
    }
    for (const char* type : {"PRESENCE_UPDATE", "TYPING"}) {
        ScreenFixture f;
        f.state.currentUser = AppUser::fromJson(Json{{"id", "u1"}, {"username", "alice"}, {"tag", "0001"}});
        auto* shell = f.show(new HomeShell(f.context));
        shell->grab();
        awaitTask(f.state._connectGateway());
        if (!QTest::qWaitFor([&] { return f.service.openConnections() == 1 && f.state.gateway->isOpen(); }, 5000))
            return 1;
        int seen = 0;
        f.state.gateway->on(QString::fromLatin1(type), [&seen](const Json&) { ++seen; });
        constexpr int kEvents = 5000;
        const QByteArray label = QByteArray("flood of 5,000 ") + type + " with the shell listening";
        measure(
            label.constData(),
            [&] {
                for (int i = 0; i < kEvents; ++i) {
                    const std::string user = "u" + std::to_string(100 + i % 500);
                    Json d = std::string(type) == "TYPING" ? Json{{"channelId", "c1"}, {"userId", user}}
                                                           : Json{{"userId", user}, {"status", "online"}};
                    f.service.push(Json{{"t", type}, {"d", d}});
                }
            },
            [&] { return seen == kEvents; });
    }
    return 0;
}
