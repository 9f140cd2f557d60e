// Benchmark, run by hand (not a CTest suite): a send to a server channel of 50 members with 2 devices each, cold
// and with warm sessions, and a 1000-message history load; for each the wall time and the longest time the event
// loop went without a turn, measured by a 1 ms timer. This client's encryption state lives in the platform's
// encrypted file store (in a temporary folder, under a development key file), as it does in the application; the
// peers keep theirs in memory. The scripted service runs on the same thread, so its own work (writing a 625 kB
// reply into the socket, say) shows as a block too. With QALMORA_BLOCK_STACKS set, the thread's stack is sampled
// while the loop is held, and the samples of each case's longest block are printed.

#include "core/encrypted_file_store.h"
#include "message_scene.h"
#include "support/block_sampler.h"
#include "support/loop_probe.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include "support/qt_test.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace {

struct RealStore {
    QTemporaryDir dir;
    std::shared_ptr<SecureStoreBackend> store = std::make_shared<EncryptedFileStore>(
        dir.filePath("secure_store"), EncryptedFileStore::devKeyFile(dir.filePath("dev.key")));
};

// The run, then until the encryption stores' queued writes have landed: they block the loop too.
template <class Run>
void measure(MessageScene& s, const char* what, Run run) {
    LoopProbe probe;
    std::unique_ptr<BlockSampler> sampler;
    if (qEnvironmentVariableIsSet("QALMORA_BLOCK_STACKS")) {
        sampler = std::make_unique<BlockSampler>();
        sampler->start();
    }
    QElapsedTimer wall;
    probe.start();
    wall.start();
    run();
    s.flushEncryptionStores();
    const double totalMs = wall.nsecsElapsed() / 1e6;
    const auto [gapMs, cpuMs] = probe.stop();
    qInfo("%-40s total %7.1f ms   longest loop block %6.1f ms (CPU %6.1f ms)", what, totalMs, gapMs, cpuMs);
    if (sampler) {
        sampler->stop();
        const auto [from, to] = probe.longestSpanNs();
        sampler->report(from, to);
    }
}
}  // namespace

class BenchAppState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sendToFiftyMembers();
    void loadThousandMessageHistory();
    void tenThousandSendsInARow();
};

// One peer, 10,000 sends one after another while the echoes trail 1,000 behind, then the rest of the echoes: the
// UI thread's CPU time per send in each tenth, flat when a send and an echo cost the same however many copies wait.
void BenchAppState::tenThousandSendsInARow() {
    MessageScene s;
    s.peer("u2", "d21");
    constexpr int kSends = 10000;
    constexpr int kTrail = 1000;
    QString tenths;
    double cpu = threadCpuMs();
    int echoed = 0;
    std::size_t seen = 0;
    std::vector<Json> frames;
    auto echoUpTo = [&](int upTo) {
        if (upTo <= echoed) return;
        while (frames.size() < std::size_t(upTo)) {
            // Only the frames not read yet: reading them all again for every echo costs the bench more with every
            // send, which the figures would count as the client's.
            const std::vector<QString>& all = s.service.frames();
            for (; seen < all.size(); ++seen) {
                Json frame = json::parse(all[seen].toUtf8());
                if (frame.value("t", std::string()) == "MESSAGE_CREATE") frames.push_back(frame.at("d"));
            }
            if (frames.size() < std::size_t(upTo)) QTest::qWait(1);
        }
        for (; echoed < upTo; ++echoed)
            s.push("MESSAGE_CREATE",
                   MessageScene::echoOf(frames[std::size_t(echoed)], QStringLiteral("m%1").arg(echoed)));
    };
    for (int i = 0; i < kSends; ++i) {
        awaitTask(s.state->sendDirectMessage("c1", QStringLiteral("burst %1").arg(i), {"u2"}, std::nullopt));
        echoUpTo(i + 1 - kTrail);
        if ((i + 1) % (kSends / 10) == 0) {
            const double now = threadCpuMs();
            tenths += QString::number((now - cpu) / (kSends / 10), 'f', 3) + u' ';
            cpu = now;
        }
    }
    echoUpTo(kSends);
    QTRY_VERIFY_WITH_TIMEOUT(s.messages("c1").back().id == QStringLiteral("m%1").arg(kSends - 1), 60000);
    qInfo("%-40s CPU ms per send, by tenth: %s", "10,000 sends, echoes 1,000 behind", qPrintable(tenths));
}

void BenchAppState::sendToFiftyMembers() {
    RealStore real;
    MessageScene s(real.store);
    QStringList members;
    for (int i = 0; i < 50; ++i) {
        const QString user = QStringLiteral("u%1").arg(100 + i);
        members << user;
        s.peer(user, user + "-a");
        s.peer(user, user + "-b");
    }
    s.peer("u1", "d2");
    const QString text(200, QChar('x'));
    measure(s, "send, 50 members x 2 devices, cold",
            [&] { awaitTask(s.state->sendDirectMessage("c1", text, members, std::nullopt)); });
    for (int round = 0; round < 3; ++round) {
        measure(s, "send, 50 members x 2 devices, warm",
                [&] { awaitTask(s.state->sendDirectMessage("c1", text, members, std::nullopt)); });
    }
    QCOMPARE(s.sentMessages(4).back().at("ciphers").size(), std::size_t(102));
}

void BenchAppState::loadThousandMessageHistory() {
    RealStore real;
    MessageScene s(real.store);
    std::vector<PeerDevice*> authors;
    for (int i = 0; i < 10; ++i) authors.push_back(&s.peer(QStringLiteral("u%1").arg(200 + i), "phone"));
    Json history = Json::array();
    const QByteArray text(200, 'y');
    for (int i = 0; i < 1000; ++i) {
        Json item = authors[std::size_t(i % 10)]->messageFor("u1", "d1", QStringLiteral("m%1").arg(i), "c1", text);
        history.push_back(item);
    }
    std::reverse(history.begin(), history.end());
    {
        // One piece of the load that runs in a single turn: reading the reply.
        const QByteArray body = json::serialize(history);
        const double before = threadCpuMs();
        const Json parsed = json::parse(body);
        qInfo("reading the %lld-byte reply alone takes %.1f ms of CPU", qlonglong(body.size()), threadCpuMs() - before);
    }
    s.service.reply("GET", "/channels/c1/messages", scripted::Reply::json(200, history));
    s.service.reply("GET", "/channels/c1/reactions", scripted::Reply::json(200, Json::array()));
    measure(s, "history, 1000 messages, none in memory", [&] { awaitTask(s.state->loadHistory("c1")); });
    QCOMPARE(s.messages("c1").size(), std::size_t(1000));
    measure(s, "history, 1000 messages, all in memory", [&] { awaitTask(s.state->loadHistory("c1")); });
    QCOMPARE(s.messages("c1").size(), std::size_t(1000));
}

QTEST_MAIN(BenchAppState)
#include "bench_app_state.moc"
