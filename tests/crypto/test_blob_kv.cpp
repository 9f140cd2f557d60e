#include "core/memory_secure_store.h"
#include "crypto/blob_kv.h"

#include "support/qt_test.h"

#include "e2ee_test_kit.h"

using e2ee_kit::failureOf;
using e2ee_kit::run;

namespace {
const QString kKey = QStringLiteral("signal_kv_session_store");

struct Tracker {
    bool done = false;
    QString error;
};
QCoro::Task<> track(QCoro::Task<> task, Tracker* t) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        t->error = QString::fromUtf8(e.what());
    }
    t->done = true;
}
QCoro::Task<> noteDone(QCoro::Task<> task, QStringList* log, QString name) {
    co_await task;
    log->push_back(name);
}
}  // namespace

class TestBlobKv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTripThroughTheSecureStore() {
        auto store = std::make_shared<MemorySecureStore>();
        {
            BlobKv kv(kKey, SecureStoreRef(store));
            QCOMPARE(run(kv.get(QStringLiteral("a"))), std::nullopt);
            QVERIFY(run(kv.keys()).isEmpty());
            QCOMPARE(store->writes, 0);
            run(kv.put(QStringLiteral("a"), QStringLiteral("1")));
            QCOMPARE(store->entries().at(kKey), QStringLiteral(R"({"a":"1"})"));
            BlobKv::Map more;
            more[QStringLiteral("c")] = QStringLiteral("3");
            more[QStringLiteral("b")] = QStringLiteral("\"quoted\" \u00e9");
            run(kv.putAll(std::move(more)));
            run(kv.remove(QStringLiteral("a")));
            QVERIFY(!run(kv.contains(QStringLiteral("a"))));
        }
        BlobKv again(kKey, SecureStoreRef(store));
        QCOMPARE(run(again.keys()), (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
        QCOMPARE(run(again.get(QStringLiteral("b"))), QStringLiteral("\"quoted\" \u00e9"));
        QVERIFY(run(again.contains(QStringLiteral("c"))));
    }

    // The blob is written as text straight from the map; it must be what a JSON writer gives for the same object,
    // so blobs written before read the same and every reader of the format keeps working.
    void storedTextIsTheJsonOfTheMap_data() {
        QTest::addColumn<QStringList>("pairs");  // key, value, key, value, ...
        QTest::newRow("empty") << QStringList{};
        QTest::newRow("base64 values") << QStringList{"session:u1::d1:1", "AAEC/+8=", "session:u2::d9:1", ""};
        QTest::newRow("quotes and backslashes") << QStringList{"a\"b", "c\\d", "\\", "\""};
        QTest::newRow("control characters")
            << QStringList{QStringLiteral("t\tn\nr\r"), QString(QChar(0x01)) + QChar(0x1f) + QChar(0x08) + QChar(0x0c),
                           QStringLiteral("del\u007f"), QStringLiteral("x")};
        QTest::newRow("beyond ASCII") << QStringList{QStringLiteral("zażółć"), QStringLiteral("\U0001F44D \u00e9")};
    }
    void storedTextIsTheJsonOfTheMap() {
        QFETCH(QStringList, pairs);
        auto store = std::make_shared<MemorySecureStore>();
        BlobKv kv(kKey, SecureStoreRef(store));
        BlobKv::Map entries;
        Json expected = Json::object();
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
            entries[pairs[i]] = pairs[i + 1];
            expected[pairs[i].toStdString()] = pairs[i + 1].toStdString();
        }
        run(kv.putAll(std::move(entries)));
        QCOMPARE(store->entries().at(kKey), QString::fromUtf8(json::serialize(expected)));
        BlobKv again(kKey, SecureStoreRef(store));
        QCOMPARE(run(again.keys()).size(), pairs.size() / 2);
    }

    void malformedBlobFailsAndStaysAsItIs_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << QStringLiteral("{\"a\":");
        QTest::newRow("a list") << QStringLiteral("[\"a\"]");
        QTest::newRow("a number value") << QStringLiteral(R"({"a":"1","b":2})");
        QTest::newRow("a null value") << QStringLiteral(R"({"a":null})");
    }
    void malformedBlobFailsAndStaysAsItIs() {
        QFETCH(QString, stored);
        auto store = std::make_shared<MemorySecureStore>();
        store->entries()[kKey] = stored;
        BlobKv kv(kKey, SecureStoreRef(store));
        QVERIFY(!failureOf(kv.get(QStringLiteral("a"))).isEmpty());
        QVERIFY(!failureOf(kv.put(QStringLiteral("x"), QStringLiteral("y"))).isEmpty());
        QCOMPARE(store->entries().at(kKey), stored);
        QCOMPARE(store->writes, 0);
        // Nothing was cached from the failed read: once the blob is sound it loads.
        store->entries()[kKey] = QStringLiteral(R"({"a":"ok"})");
        QCOMPARE(run(kv.get(QStringLiteral("a"))), QStringLiteral("ok"));
    }

    // Two changes that both start before the blob was read: one read serves both, and neither change is lost.
    void overlappingFirstLoadsShareOneRead() {
        auto store = std::make_shared<MemorySecureStore>();
        store->entries()[kKey] = QStringLiteral(R"({"old":"0"})");
        store->suspendEachCall = true;
        int reads = 0;
        store->onCall = [&](const QString& op, const QString&) { reads += op == QLatin1String("read"); };
        BlobKv kv(kKey, SecureStoreRef(store));
        Tracker a, b;
        track(kv.put(QStringLiteral("a"), QStringLiteral("1")), &a);
        track(kv.put(QStringLiteral("b"), QStringLiteral("2")), &b);
        QTRY_VERIFY(a.done && b.done);
        QVERIFY(a.error.isEmpty() && b.error.isEmpty());
        QCOMPARE(reads, 1);
        QCOMPARE(store->entries().at(kKey), QStringLiteral(R"({"old":"0","a":"1","b":"2"})"));
    }

    void changesOfOneTurnShareOneWriteInOrder() {
        auto store = std::make_shared<MemorySecureStore>();
        store->suspendEachCall = true;
        BlobKv kv(kKey, SecureStoreRef(store));
        run(kv._load());
        Tracker t[3];
        for (int i = 0; i < 3; ++i) track(kv.put(QString::number(i), QStringLiteral("v")), &t[i]);
        // Changed at once in memory, but not complete before the write is.
        QCOMPARE(kv.loaded().size(), size_t(3));
        QVERIFY(!t[0].done && !t[2].done);
        QTRY_VERIFY(t[0].done && t[1].done && t[2].done);
        QCOMPARE(store->writes, 1);

        // A change made while a write is under way goes into the next write, after it.
        QStringList completed;
        bool changedDuringWrite = false;
        store->onCall = [&](const QString& op, const QString&) {
            if (op != QLatin1String("write") || changedDuringWrite) return;
            changedDuringWrite = true;
            noteDone(kv.put(QStringLiteral("x"), QStringLiteral("2")), &completed, QStringLiteral("second"));
        };
        noteDone(kv.put(QStringLiteral("x"), QStringLiteral("1")), &completed, QStringLiteral("first"));
        QTRY_COMPARE(completed.size(), 2);
        QCOMPARE(completed, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QCOMPARE(store->writes, 3);
        QCOMPARE(e2ee_kit::blobOf(*store, kKey).at("x"), "2");
    }

    void failedWriteFailsItsChangeAndTheNextWriteCarriesIt() {
        auto store = std::make_shared<MemorySecureStore>();
        BlobKv kv(kKey, SecureStoreRef(store));
        store->onCall = [](const QString& op, const QString&) {
            if (op == QLatin1String("write")) throw StorageError("disk full");
        };
        QCOMPARE(failureOf(kv.put(QStringLiteral("a"), QStringLiteral("1"))), QStringLiteral("disk full"));
        QVERIFY(!store->entries().contains(kKey));
        store->onCall = nullptr;
        run(kv.put(QStringLiteral("b"), QStringLiteral("2")));
        QCOMPARE(store->entries().at(kKey), QStringLiteral(R"({"a":"1","b":"2"})"));
    }

    // Waiting for the changes to be stored after their write failed writes them again, and fails while the store
    // still does: a caller that needs them on disk is never told they are when they are not.
    void writtenRetriesTheChangesOfAFailedWrite() {
        auto store = std::make_shared<MemorySecureStore>();
        BlobKv kv(kKey, SecureStoreRef(store));
        run(kv._load());
        store->onCall = [](const QString& op, const QString&) {
            if (op == QLatin1String("write")) throw StorageError("disk full");
        };
        kv.set(QStringLiteral("a"), QStringLiteral("1"));
        QCOMPARE(failureOf(kv.written()), QStringLiteral("disk full"));
        QCOMPARE(failureOf(kv.written()), QStringLiteral("disk full"));
        store->onCall = nullptr;
        run(kv.written());
        QCOMPARE(store->entries().at(kKey), QStringLiteral(R"({"a":"1"})"));
        const int writes = store->writes;
        run(kv.written());
        QCOMPARE(store->writes, writes);
    }

    // Changes still waiting for their turn go to the store when the object goes: at the end of the program no turn
    // follows. Nothing is written for an object whose store was wiped.
    void changesWaitingForTheirTurnAreHandedOverOnDestruction_data() {
        QTest::addColumn<bool>("wiped");
        QTest::newRow("store as it was") << false;
        QTest::newRow("store wiped") << true;
    }
    void changesWaitingForTheirTurnAreHandedOverOnDestruction() {
        QFETCH(bool, wiped);
        auto store = std::make_shared<MemorySecureStore>();
        auto kv = std::make_unique<BlobKv>(kKey, SecureStoreRef(store));
        run(kv->_load());
        kv->set(QStringLiteral("session:u2::d21:1"), QStringLiteral("after the last message"));
        auto written = kv->written();
        QVERIFY(!written.isReady());
        if (wiped) run(store->removeAll());
        kv.reset();
        QCOMPARE(store->entries().contains(kKey), !wiped);
        if (!wiped) QCOMPARE(e2ee_kit::blobOf(*store, kKey).at("session:u2::d21:1"), "after the last message");
        run(std::move(written));
    }

    // A replacement object for the same key reads only after its predecessor's queued write went out.
    void successorReadsAfterThePredecessorsQueuedWrite() {
        auto store = std::make_shared<MemorySecureStore>();
        store->suspendEachCall = true;
        auto old = std::make_unique<BlobKv>(kKey, SecureStoreRef(store));
        run(old->_load());
        Tracker queued;
        track(old->put(QStringLiteral("a"), QStringLiteral("1")), &queued);
        old.reset();
        BlobKv successor(kKey, SecureStoreRef(store));
        QCOMPARE(run(successor.get(QStringLiteral("a"))), QStringLiteral("1"));
        QVERIFY(queued.done);
    }
};

QTEST_GUILESS_MAIN(TestBlobKv)
#include "test_blob_kv.moc"
