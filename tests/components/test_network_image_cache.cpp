/*
 * Tests NetworkImageCache against a scripted HTTP service that init builds fresh before each test
 * and cleanup destroys after it, so recorded requests never carry over from one test to the next.
 * Each test scripts replies for some paths and asks the cache for pictures by address. It then
 * waits on the cache's queries (isLoading, cached, hasFailed) or its signals, and counts how many
 * GETs reached the service. The cases cover sharing one download among askers, remembering
 * failures without retrying, refusing non-web addresses and redirects, cutting off endless bodies,
 * skipping destroyed receivers, bounding the cache and scaling down huge pictures.
 */
#include "png_bytes.h"
#include "scripted/scripted_service.h"
#include "widgets/network_image_cache.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include "support/qt_test.h"

#include <memory>

namespace {

// Builds a PNG reply; fields left unset keep scripted::Reply's defaults, and the delay is used by
// tests that query the cache while a download is still running.
scripted::Reply picture(const QByteArray& bytes, int delayMs = 0) {
    scripted::Reply r;
    r.body = bytes;
    r.contentType = "image/png";
    r.delayMs = delayMs;
    return r;
}

// The most a loopback connection's two kernel buffers may hold: the receive maximum and the send maximum.
qint64 socketBufferMaxima() {
    qint64 total = 0;
    for (const char* path : {"/proc/sys/net/ipv4/tcp_rmem", "/proc/sys/net/ipv4/tcp_wmem"}) {
        // simplified() turns the tab-separated line and its trailing newline into single spaces,
        // so split(' ') yields exactly the three numbers: minimum, default and maximum.
        QFile file(QString::fromLatin1(path));
        const QList<QByteArray> fields =
            file.open(QIODevice::ReadOnly) ? file.readAll().simplified().split(' ') : QList<QByteArray>{};
        // The third field is the maximum; an unreadable file or an unexpected format counts 8 MiB
        // instead, so the total is never zero. Example: a tcp_rmem of "4096 131072 6291456" adds
        // 6291456, and a missing file adds 8388608.
        total += fields.size() == 3 ? fields[2].toLongLong() : 8 * 1024 * 1024;
    }
    return total;
}

}  // namespace

class TestNetworkImageCache : public QObject {
    Q_OBJECT
    std::unique_ptr<scripted::Service> _service;

    QString url(const char* path) const { return _service->restBase() + QLatin1String(path); }
    // Counts the GETs the service recorded for the path, which proves whether a download was
    // repeated.
    int requestsTo(const char* path) const { return int(_service->requestsTo("GET", path).size()); }

private Q_SLOTS:
    // A new service per test resets requestsTo to zero; each test's cache lives on its stack and
    // is gone before cleanup resets the service.
    void init() { _service = std::make_unique<scripted::Service>(); }
    void cleanup() { _service.reset(); }

    // Three requests for one address while its 50 ms reply is pending must share a single GET:
    // each of the two callbacks gets the 30 x 20 picture once, and loaded fires once.
    void oneDownloadServesEveryAsker() {
        _service->reply("GET", "/img/a.png", picture(pngBytes({30, 20}), 50));
        NetworkImageCache cache;
        QSignalSpy loaded(&cache, &NetworkImageCache::loaded);
        QObject a, b;
        QList<QSize> seen;
        cache.request(url("/img/a.png"), &a, [&](const QImage& i) { seen << i.size(); });
        cache.request(url("/img/a.png"), &b, [&](const QImage& i) { seen << i.size(); });
        // A request without a receiver only fills the cache; it must not start a second download.
        cache.request(url("/img/a.png"));
        QVERIFY(cache.isLoading(url("/img/a.png")));
        // Nothing is cached until the download ends, so an address in flight reads as a null
        // image.
        QVERIFY(cache.cached(url("/img/a.png")).isNull());
        // QTRY spins the event loop, which is where the download completes and the callbacks run.
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen, (QList<QSize>{{30, 20}, {30, 20}}));
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(requestsTo("/img/a.png"), 1);
        QCOMPARE(cache.cached(url("/img/a.png")).size(), QSize(30, 20));

        // Cached: answered at once, nothing fetched again.
        bool again = false;
        // For a cached address the callback runs inside request itself, so again is already true
        // on the next line with no event loop turn.
        cache.request(url("/img/a.png"), &a, [&](const QImage&) { again = true; });
        QVERIFY(again);
        QCOMPARE(requestsTo("/img/a.png"), 1);
    }

    // Each row fails in a different way. The over-cap row is a 400 x 400 PNG followed by 5000
    // padding bytes, so its body exceeds the 4000-byte limit whatever the PNG's own length.
    void failuresAreRememberedAndNeverShown_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::newRow("not found") << 404 << pngBytes({4, 4}) << false;
        QTest::newRow("server error") << 500 << QByteArray("oops") << false;
        QTest::newRow("not a picture") << 200 << QByteArray("<html>hello</html>") << false;
        QTest::newRow("over the size cap")
            << 200 << pngBytes({400, 400}, Qt::transparent).append(QByteArray(5000, 'x')) << false;
        // This row's failure is the drop flag; its body is empty.
        QTest::newRow("connection dropped") << 200 << QByteArray() << true;
    }
    void failuresAreRememberedAndNeverShown() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        scripted::Reply reply = picture(body);
        reply.status = status;
        reply.drop = drop;
        _service->reply("GET", "/img/bad", reply);
        // Only the over-cap row reaches the 4000-byte limit; the other bodies are small enough
        // that only their own fault fails them.
        NetworkImageCache cache(NetworkImageCache::Limits{.maxDownloadBytes = 4000});
        QSignalSpy failed(&cache, &NetworkImageCache::failed);
        QObject receiver;
        bool called = false;
        cache.request(url("/img/bad"), &receiver, [&](const QImage&) { called = true; });
        // Waiting for loading to end, rather than for the signal, lets the test check that exactly
        // one failure was reported.
        QTRY_VERIFY(!cache.isLoading(url("/img/bad")));
        QVERIFY(cache.hasFailed(url("/img/bad")));
        QVERIFY(!called);
        QCOMPARE(failed.count(), 1);
        QVERIFY(cache.cached(url("/img/bad")).isNull());

        // Not retried, even once the address would answer. (The network stack itself may resend a GET once when
        // the connection drops before any reply; that is one failure, not a retry.)
        const int sent = requestsTo("/img/bad");
        // Scripted with a good picture this time: a second request must be answered from the
        // remembered failure, so the request count stays at sent.
        _service->reply("GET", "/img/bad", picture(pngBytes({4, 4})));
        cache.request(url("/img/bad"), &receiver, [&](const QImage&) { called = true; });
        // The 50 ms gives any request that was started time to reach the service before the count
        // is compared.
        QTest::qWait(50);
        QVERIFY(!called);
        QCOMPARE(requestsTo("/img/bad"), sent);
    }

    void onlyHttpAndHttpsAddressesAreFetched_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/a.png");
        QTest::newRow("data") << QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
        QTest::newRow("no host") << QStringLiteral("http:///a.png");
        QTest::newRow("relative") << QStringLiteral("/img/a.png");
        QTest::newRow("empty") << QString();
    }
    // Each address fails at once inside request: it is not loading, it has already failed, and the
    // service sees no request. The wait gives any queued callback a chance to run before the test
    // checks that none did.
    void onlyHttpAndHttpsAddressesAreFetched() {
        QFETCH(QString, address);
        NetworkImageCache cache;
        bool called = false;
        cache.request(address, this, [&](const QImage&) { called = true; });
        QVERIFY(!cache.isLoading(address));
        QVERIFY(cache.hasFailed(address));
        QTest::qWait(20);
        QVERIFY(!called);
        QVERIFY(_service->requests().empty());
        // isFetchable is static, so an address can be checked without a cache.
        QVERIFY(!NetworkImageCache::isFetchable(address));
    }

    // A redirect is followed to http and https only.
    void redirectsStayOnTheWeb_data() {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<bool>("loads");
        // A path-only Location keeps the host and scheme, and this row expects it to load the 6 x
        // 6 picture scripted below.
        QTest::newRow("to a picture of the same service") << QByteArray("/api/img/real.png") << true;
        // The data row carries a real PNG, so its failure can only come from the refused scheme,
        // not from bad bytes.
        QTest::newRow("to a data address")
            << QByteArray("data:image/png;base64,") + pngBytes({6, 6}).toBase64() << false;
        QTest::newRow("to a local file") << QByteArray("file:///etc/hostname") << false;
        QTest::newRow("to ftp") << QByteArray("ftp://127.0.0.1/a.png") << false;
    }
    void redirectsStayOnTheWeb() {
        QFETCH(QByteArray, location);
        QFETCH(bool, loads);
        scripted::Reply moved;
        moved.status = 302;
        moved.contentType = "text/plain";
        moved.headers = {{"Location", location}};
        _service->reply("GET", "/img/moved.png", moved);
        _service->reply("GET", "/img/real.png", picture(pngBytes({6, 6})));
        NetworkImageCache cache;
        cache.request(url("/img/moved.png"));
        QTRY_VERIFY(!cache.isLoading(url("/img/moved.png")));
        QCOMPARE(cache.hasFailed(url("/img/moved.png")), !loads);
        // Without a picture, cached returns a null image, whose size equals QImage().size().
        QCOMPARE(cache.cached(url("/img/moved.png")).size(), loads ? QSize(6, 6) : QImage().size());
    }

    // A body without an announced length that goes on for ever, from a server as fast as the connection: the
    // download ends at the cap, counted as the bytes are read, not after the network layer took in all it could.
    void anEndlessBodyIsCutOffAtTheCap() {
        // 1 MiB cap against a 512 MiB body, so a download that reads everything is easy to tell
        // from one that stopped.
        constexpr qint64 cap = 1024 * 1024;
        constexpr qint64 offered = 512 * 1024 * 1024;
        std::atomic<qint64> accepted{0};  // what the client's side of the connection took in
        std::atomic<quint16> port{0};
        // On its own thread the server keeps writing as fast as the kernel takes bytes, however
        // the test thread is busy.
        QThread serving;
        QObject* server = nullptr;
        auto home = std::make_unique<QObject>();  // lives on the serving thread
        home->moveToThread(&serving);
        serving.start();
        // Blocking, so port and server are set before the test goes on. The lambdas capture locals
        // by reference, and these stay alive because the guard below stops the thread first.
        QMetaObject::invokeMethod(
            home.get(),
            [&] {
                // It has no parent: the guard deletes it on the serving thread, and its accepted
                // sockets, which are its children, go with it.
                auto* listening = new QTcpServer;
                server = listening;
                listening->listen(QHostAddress::LocalHost);
                port = listening->serverPort();
                QObject::connect(listening, &QTcpServer::newConnection, listening, [listening, &accepted] {
                    QTcpSocket* s = listening->nextPendingConnection();
                    auto chunk = std::make_shared<QByteArray>(256 * 1024, 'x');
                    // Refills the socket's queue while fewer than two 256 KiB chunks are pending,
                    // and stops once accepted plus queued reaches 512 MiB. The server therefore
                    // holds well under a megabyte, not the whole body.
                    auto more = [s, chunk, &accepted] {
                        while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 2 * chunk->size() &&
                               accepted + s->bytesToWrite() < offered)
                            s->write(*chunk);
                    };
                    // bytesWritten reports what the kernel took from the queue. Counting that as
                    // accepted and refilling paces the stream by how fast the client's side
                    // drains.
                    QObject::connect(s, &QTcpSocket::bytesWritten, s, [&accepted, more](qint64 n) {
                        accepted += n;
                        more();
                    });
                    QObject::connect(s, &QTcpSocket::readyRead, s, [s, more] {
                        // Once the request's header block has ended, replies with no
                        // Content-Length and with Connection: close, so the body has no announced
                        // end.
                        if (!s->readAll().contains("\r\n\r\n")) return;
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
                        more();
                    });
                });
            },
            Qt::BlockingQueuedConnection);
        // Runs on every exit, including a failed check's early return: it deletes the server on
        // its own thread and then stops that thread before the captured locals are destroyed.
        auto stop = qScopeGuard([&] {
            QMetaObject::invokeMethod(
                home.get(), [&] { delete server; }, Qt::BlockingQueuedConnection);
            serving.quit();
            serving.wait();
        });
        QVERIFY(port != 0);
        NetworkImageCache cache(NetworkImageCache::Limits{.maxDownloadBytes = cap});
        const QString address = QStringLiteral("http://127.0.0.1:%1/endless.png").arg(port.load());
        cache.request(address);
        // Generous for a loaded machine; a download cut off at the cap ends long before that.
        QTRY_VERIFY_WITH_TIMEOUT(!cache.isLoading(address), 60000);
        QVERIFY(cache.hasFailed(address));
        // The download stopped there: the server got rid of no more than the cap and what the kernel's socket buffers
        // on the way may hold, whose size grows with a slow reader up to the system's maxima (a read that took the
        // whole body first took in all 512 MB). A fixed allowance for the buffers failed on a loaded machine.
        QVERIFY2(accepted < cap + socketBufferMaxima() + 2 * 1024 * 1024, qPrintable(QString::number(accepted.load())));
    }

    // The first receiver is destroyed while its 100 ms download is pending; its callback must
    // never run, and the other receiver's must run exactly once.
    void aGoneReceiverIsSkipped() {
        _service->reply("GET", "/img/slow.png", picture(pngBytes({8, 8}), 100));
        NetworkImageCache cache;
        auto gone = std::make_unique<QObject>();
        QObject stays;
        int goneCalls = 0, staysCalls = 0;
        cache.request(url("/img/slow.png"), gone.get(), [&](const QImage&) { ++goneCalls; });
        cache.request(url("/img/slow.png"), &stays, [&](const QImage&) { ++staysCalls; });
        gone.reset();
        QTRY_COMPARE(staysCalls, 1);
        QCOMPARE(goneCalls, 0);
    }

    void theCacheIsBounded() {
        // 100 x 100 ARGB pixels are 39 KiB; two fit under 100 KiB, three do not.
        for (const char* path : {"/img/1.png", "/img/2.png", "/img/3.png"})
            _service->reply("GET", path, picture(pngBytes({100, 100})));
        NetworkImageCache cache(NetworkImageCache::Limits{.maxCachedBytes = 100 * 1024});
        // Each picture is awaited before the next is requested, so they arrive in a fixed order
        // and the third arrival is what pushes the total over the limit.
        for (const char* path : {"/img/1.png", "/img/2.png", "/img/3.png"}) {
            cache.request(url(path));
            QTRY_VERIFY(!cache.cached(url(path)).isNull());
        }
        QVERIFY(cache.cached(url("/img/1.png")).isNull());
        QVERIFY(!cache.cached(url("/img/3.png")).isNull());
        // An evicted picture is fetched again when asked for.
        cache.request(url("/img/1.png"));
        QTRY_VERIFY(!cache.cached(url("/img/1.png")).isNull());
        // Two GETs: the first load and the fetch after eviction.
        QCOMPARE(requestsTo("/img/1.png"), 2);
    }

    // A 4000 x 10 picture with maxSide 1000 is cached 1000 wide; only the width is checked.
    void hugeDimensionsAreDecodedScaledDown() {
        _service->reply("GET", "/img/wide.png", picture(pngBytes({4000, 10})));
        NetworkImageCache cache(NetworkImageCache::Limits{.maxSide = 1000});
        cache.request(url("/img/wide.png"));
        QTRY_VERIFY(!cache.cached(url("/img/wide.png")).isNull());
        QCOMPARE(cache.cached(url("/img/wide.png")).width(), 1000);
    }
};

// QTEST_MAIN creates the application that the cache and sockets need, runs each private slot as a
// test, and calls init and cleanup around each one.
QTEST_MAIN(TestNetworkImageCache)
#include "test_network_image_cache.moc"
