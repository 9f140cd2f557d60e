#include "core/async.h"
#include "core/clock.h"
#include "core/default_key_loader.h"
#include "core/encrypted_file_store.h"
#include "core/errors.h"

#include "support/await_task.h"

#include "support/qt_test.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>

#include <csignal>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The failure text of an operation that must fail with StorageError; empty when it did not.
template <class T>
QString storageFailure(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (const StorageError& e) {
        return e.message();
    }
    return {};
}

QByteArray slurp(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void spit(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// What happens to the files of a folder from now on, in order: each change of a file's mode (a chmod, or the mode
// a file is given on the way in) and each write of bytes to one, with the file's name (an unnamed temporary file
// shows as "#<inode>").
class FolderEvents {
public:
    enum Kind { ModeChanged, BytesWritten };
    explicit FolderEvents(const QString& folder) : _fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (_fd >= 0) inotify_add_watch(_fd, QFile::encodeName(folder).constData(), IN_ATTRIB | IN_MODIFY);
    }
    ~FolderEvents() {
        if (_fd >= 0) ::close(_fd);
    }
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;
    bool valid() const { return _fd >= 0; }
    // Every event so far, oldest first.
    std::vector<std::pair<Kind, QString>> take() {
        std::vector<std::pair<Kind, QString>> out;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(_fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                const QString name = e->len ? QFile::decodeName(e->name) : QString();
                if (e->mask & IN_ATTRIB) out.emplace_back(ModeChanged, name);
                if (e->mask & IN_MODIFY) out.emplace_back(BytesWritten, name);
                at += sizeof(inotify_event) + e->len;
            }
        }
        return out;
    }

private:
    int _fd;
};

// Holds every thread of the global pool until opened, so that whatever the store hands to its worker waits.
// A held thread may still be on its way to the second semaphore when the gate is opened and destroyed: the
// semaphores live as long as the last thread that uses them, not as long as the gate.
class PoolGate {
public:
    PoolGate() : _threads(QThreadPool::globalInstance()->maxThreadCount()) {
        for (int i = 0; i < _threads; ++i) {
            QThreadPool::globalInstance()->start([held = _held] {
                held->started.release();
                held->opened.acquire();
            });
        }
        _held->started.acquire(_threads);
    }
    PoolGate(const PoolGate&) = delete;
    PoolGate& operator=(const PoolGate&) = delete;
    ~PoolGate() { open(); }
    void open() {
        if (std::exchange(_open, true)) return;
        _held->opened.release(_threads);
    }

private:
    struct Held {
        QSemaphore started, opened;
    };
    std::shared_ptr<Held> _held = std::make_shared<Held>();
    int _threads;
    bool _open = false;
};

}  // namespace

class TestSecureStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _tmp;
    QString storeDir() const { return _tmp->filePath(QStringLiteral("store")); }
    QString keyFile() const { return _tmp->filePath(QStringLiteral("keys/dev.key")); }
    std::unique_ptr<EncryptedFileStore> openStore(const QString& key = {}) const {
        return std::make_unique<EncryptedFileStore>(storeDir(),
                                                    EncryptedFileStore::devKeyFile(key.isEmpty() ? keyFile() : key));
    }

private Q_SLOTS:
    void initTestCase() {
        // No session bus: the keychain must be unreachable, and nothing may be started to provide one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qalmora-test-bus");
    }
    void init() {
        _tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(_tmp->isValid());
    }

    void roundTrip() {
        auto store = openStore();
        QVERIFY(!awaitTask(store->read(QStringLiteral("access_token"))));
        awaitTask(store->write(QStringLiteral("access_token"), QStringLiteral("secret-token")));
        awaitTask(store->write(QStringLiteral("current_user"), QStringLiteral("{\"name\":\"Zoë 🦊\"}")));
        awaitTask(store->write(QStringLiteral("empty"), QString()));
        QCOMPARE(*awaitTask(store->read(QStringLiteral("access_token"))), u"secret-token");
        QCOMPARE(*awaitTask(store->read(QStringLiteral("current_user"))), QStringLiteral("{\"name\":\"Zoë 🦊\"}"));
        QCOMPARE(*awaitTask(store->read(QStringLiteral("empty"))), QString());

        awaitTask(store->write(QStringLiteral("access_token"), QStringLiteral("newer")));
        QCOMPARE(*awaitTask(store->read(QStringLiteral("access_token"))), u"newer");

        awaitTask(store->remove(QStringLiteral("access_token")));
        QVERIFY(!awaitTask(store->read(QStringLiteral("access_token"))));
        awaitTask(store->remove(QStringLiteral("never-written")));
        QCOMPARE(*awaitTask(store->read(QStringLiteral("current_user"))), QStringLiteral("{\"name\":\"Zoë 🦊\"}"));
    }

    // What was handed over is what reads give, on disk yet or not; of the writes of one key that waited, the
    // latest lands, and every one of them completes.
    void readsSeeWritesThatWaitForTheDisk_data() {
        QTest::addColumn<bool>("removeLast");
        QTest::newRow("writes") << false;
        QTest::newRow("writes, then a removal") << true;
    }
    void readsSeeWritesThatWaitForTheDisk() {
        QFETCH(bool, removeLast);
        auto store = openStore();
        const QString key = QStringLiteral("signal_kv_session_store");
        awaitTask(store->write(key, QStringLiteral("on disk")));
        std::vector<QCoro::Task<>> handed;
        {
            PoolGate gate;
            for (int i = 1; i <= 20; ++i) handed.push_back(store->write(key, QString::number(i)));
            if (removeLast) handed.push_back(store->remove(key));
            const auto seen = awaitTask(store->read(key));
            QCOMPARE(seen, removeLast ? std::nullopt : std::optional<QString>(QStringLiteral("20")));
            // Nothing has reached the disk: the worker is held.
            auto other = openStore();
            QCOMPARE(awaitTask(other->read(key)), std::optional<QString>(QStringLiteral("on disk")));
        }
        awaitTask(whenAll(std::move(handed)));
        auto other = openStore();
        QCOMPARE(awaitTask(other->read(key)), removeLast ? std::nullopt : std::optional<QString>(QStringLiteral("20")));
    }

    // A wipe drops the writes that have not started, and writes made after it land after it.
    void wipeDropsWaitingWritesAndOrdersLaterOnes() {
        auto store = openStore();
        awaitTask(store->write(QStringLiteral("access_token"), QStringLiteral("on disk")));
        std::vector<QCoro::Task<>> handed;
        {
            PoolGate gate;
            handed.push_back(store->write(QStringLiteral("signal_identity"), QStringLiteral("old session")));
            handed.push_back(store->write(QStringLiteral("access_token"), QStringLiteral("old token")));
            handed.push_back(store->removeAll());
            handed.push_back(store->write(QStringLiteral("device_id"), QStringLiteral("new session")));
            QVERIFY(!awaitTask(store->read(QStringLiteral("access_token"))));
            QVERIFY(!awaitTask(store->read(QStringLiteral("signal_identity"))));
            QCOMPARE(*awaitTask(store->read(QStringLiteral("device_id"))), u"new session");
        }
        awaitTask(whenAll(std::move(handed)));
        QCOMPARE(QDir(storeDir()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(store->fileFor(QStringLiteral("device_id"))).fileName()});
        auto other = openStore();
        QCOMPARE(*awaitTask(other->read(QStringLiteral("device_id"))), u"new session");
    }

    // A write already under way when the wipe comes lands first and goes with the wipe; the text is composed on
    // the worker, not on the calling thread.
    void writeUnderWayWhenTheWipeComesGoesWithIt() {
        auto store = openStore();
        QSemaphore composing, proceed;
        std::atomic<bool> onCallingThread{true};
        QThread* caller = QThread::currentThread();
        auto slow = store->writeComposed(QStringLiteral("signal_kv_session_store"), [&]() -> QString {
            onCallingThread = QThread::currentThread() == caller;
            composing.release();
            proceed.acquire();
            return QStringLiteral("old session");
        });
        composing.acquire();
        QVERIFY(!onCallingThread);
        auto wipe = store->removeAll();
        auto fresh = store->write(QStringLiteral("device_id"), QStringLiteral("new"));
        QVERIFY(!awaitTask(store->read(QStringLiteral("signal_kv_session_store"))));
        proceed.release();
        awaitTask(std::move(slow));
        awaitTask(std::move(wipe));
        awaitTask(std::move(fresh));
        QCOMPARE(QDir(storeDir()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        auto other = openStore();
        QVERIFY(!awaitTask(other->read(QStringLiteral("signal_kv_session_store"))));
        QCOMPARE(*awaitTask(other->read(QStringLiteral("device_id"))), u"new");
    }

    // Going away, the store waits until what it was handed is on disk: nothing is lost at the end of the program.
    void destructionWaitsForTheDisk() {
        auto store = openStore();
        awaitTask(store->write(QStringLiteral("a"), QStringLiteral("first")));
        auto pending = store->writeComposed(QStringLiteral("signal_kv_session_store"), [] {
            QThread::msleep(50);
            return QStringLiteral("session after the last message");
        });
        auto removal = store->remove(QStringLiteral("a"));
        store.reset();
        // Their callers are told at once, not left waiting for a store that is gone.
        QVERIFY(pending.isReady());
        QVERIFY(removal.isReady());
        awaitTask(std::move(pending));
        awaitTask(std::move(removal));
        auto again = openStore();
        QCOMPARE(*awaitTask(again->read(QStringLiteral("signal_kv_session_store"))), u"session after the last message");
        QVERIFY(!awaitTask(again->read(QStringLiteral("a"))));
    }

    // A text that cannot be composed fails its write; the value on disk stays.
    void failedCompositionKeepsTheOldValue() {
        auto store = openStore();
        const QString key = QStringLiteral("signal_kv_session_store");
        awaitTask(store->write(key, QStringLiteral("old")));
        const QString failure =
            storageFailure(store->writeComposed(key, []() -> QString { throw std::runtime_error("out of memory"); }));
        QVERIFY2(failure.contains(u"cannot write") && failure.contains(u"out of memory"), qPrintable(failure));
        QCOMPARE(*awaitTask(store->read(key)), u"old");
    }

    void neitherKeyNorValueShowsOnDisk() {
        auto store = openStore();
        const QString key = QStringLiteral("../../etc/evil key");
        awaitTask(store->write(key, QStringLiteral("plain-secret")));
        const QStringList files = QDir(storeDir()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(QFileInfo(store->fileFor(key)).absolutePath() == QFileInfo(storeDir()).absoluteFilePath());
        QVERIFY(!files[0].contains(u"evil"));
        QVERIFY(!slurp(store->fileFor(key)).contains("plain-secret"));
        // A new nonce for every write: the same value never gives the same file twice.
        const QByteArray first = slurp(store->fileFor(key));
        awaitTask(store->write(key, QStringLiteral("plain-secret")));
        QVERIFY(slurp(store->fileFor(key)) != first);
        QCOMPARE(*awaitTask(store->read(key)), u"plain-secret");
    }

    void keyFileIsCreatedOnceAndReused() {
        auto store = openStore();
        awaitTask(store->write(QStringLiteral("device_id"), QStringLiteral("d-1")));
        QCOMPARE(slurp(keyFile()).size(), 32);
        const auto perms = QFile::permissions(keyFile());
        QVERIFY(perms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                           QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
        const QByteArray key = slurp(keyFile());
        store.reset();

        auto again = openStore();
        QCOMPARE(*awaitTask(again->read(QStringLiteral("device_id"))), u"d-1");
        QCOMPARE(slurp(keyFile()), key);
    }

    // Entry files are owner-only, whatever the process umask, also where a write replaces a file that was readable
    // by others; and they are so before any byte is written: in the folder, no mode changes once bytes were
    // written, so no byte of an entry ever sat in a file that others could read.
    void entryFilesAreOwnerOnly_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("replacesWideFile");
        QTest::newRow("new file, usual umask") << 022 << false;
        QTest::newRow("new file, no umask") << 0 << false;
        QTest::newRow("replaces a file readable by all") << 022 << true;
    }
    void entryFilesAreOwnerOnly() {
        QFETCH(int, mask);
        QFETCH(bool, replacesWideFile);
        const mode_t before = ::umask(mode_t(mask));
        auto restore = qScopeGuard([before] { ::umask(before); });
        auto store = openStore();
        const QString key = QStringLiteral("refresh_token");
        std::unique_ptr<FolderEvents> events;
        if (replacesWideFile) {
            awaitTask(store->write(key, QStringLiteral("r-1")));
            QVERIFY(QFile::setPermissions(store->fileFor(key), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                   QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                                   QFileDevice::WriteOther));
            events = std::make_unique<FolderEvents>(storeDir());
            awaitTask(store->write(key, QStringLiteral("r-2")));
        } else {
            awaitTask(store->write(QStringLiteral("device_id"), QStringLiteral("d-1")));  // the folder, made
            events = std::make_unique<FolderEvents>(storeDir());
            awaitTask(store->write(key, QStringLiteral("r-1")));
        }
        QVERIFY(events->valid());
        bool written = false;
        for (const auto& [kind, name] : events->take()) {
            written = written || kind == FolderEvents::BytesWritten;
            QVERIFY2(!(written && kind == FolderEvents::ModeChanged),
                     qPrintable(QStringLiteral("the mode of %1 changed after bytes were written").arg(name)));
        }
        QVERIFY(written);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(store->fileFor(key)).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
        QCOMPARE(*awaitTask(store->read(key)), replacesWideFile ? u"r-2" : u"r-1");
    }

    void removeAllRemovesEveryEntry() {
        auto store = openStore();
        for (const char* k : {"access_token", "refresh_token", "signal_identity", "applock_pin_salt"})
            awaitTask(store->write(QString::fromLatin1(k), QStringLiteral("v")));
        spit(storeDir() + QStringLiteral("/leftover.sec.Ab12Cd"), "half a write");  // an interrupted write
        awaitTask(store->removeAll());
        QVERIFY(QDir(storeDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(!awaitTask(store->read(QStringLiteral("refresh_token"))));
        awaitTask(store->write(QStringLiteral("access_token"), QStringLiteral("after")));
        QCOMPARE(*awaitTask(store->read(QStringLiteral("access_token"))), u"after");
    }

    void damagedFileFailsItsRead_data() {
        QTest::addColumn<int>("flipAt");     // byte to flip, counted from the start; negative from the end
        QTest::addColumn<int>("keepBytes");  // truncate to this many bytes; -1 keeps all
        QTest::addColumn<QByteArray>("append");
        QTest::newRow("flipped format byte") << 0 << -1 << QByteArray();
        QTest::newRow("flipped nonce byte") << 4 << -1 << QByteArray();
        QTest::newRow("flipped ciphertext byte") << 16 << -1 << QByteArray();
        QTest::newRow("flipped tag byte") << -1 << -1 << QByteArray();
        QTest::newRow("truncated by one byte") << 999 << -2 << QByteArray();
        QTest::newRow("truncated to the header") << 999 << 16 << QByteArray();
        QTest::newRow("empty file") << 999 << 0 << QByteArray();
        QTest::newRow("one byte appended") << 999 << -1 << QByteArray("\0", 1);
    }
    void damagedFileFailsItsRead() {
        QFETCH(int, flipAt);
        QFETCH(int, keepBytes);
        QFETCH(QByteArray, append);
        auto store = openStore();
        const QString key = QStringLiteral("signal_identity");
        awaitTask(store->write(key, QStringLiteral("identity that must not come back altered")));
        QByteArray data = slurp(store->fileFor(key));
        if (flipAt != 999) data[flipAt >= 0 ? flipAt : data.size() + flipAt] ^= 0x01;
        if (keepBytes == -2)
            data.chop(1);
        else if (keepBytes >= 0)
            data.truncate(keepBytes);
        data += append;
        spit(store->fileFor(key), data);

        const QString failure = storageFailure(store->read(key));
        QVERIFY2(failure.contains(u"damaged"), qPrintable(failure));
        QVERIFY(failure.contains(key));
    }

    void fileCopiedUnderAnotherKeyIsRejected() {
        auto store = openStore();
        awaitTask(store->write(QStringLiteral("access_token"), QStringLiteral("token of the attacker")));
        awaitTask(store->write(QStringLiteral("refresh_token"), QStringLiteral("mine")));
        QVERIFY(QFile::remove(store->fileFor(QStringLiteral("refresh_token"))));
        QVERIFY(QFile::copy(store->fileFor(QStringLiteral("access_token")),
                            store->fileFor(QStringLiteral("refresh_token"))));
        QVERIFY(!storageFailure(store->read(QStringLiteral("refresh_token"))).isEmpty());
    }

    void anotherMasterKeyReadsNothing() {
        auto store = openStore();
        awaitTask(store->write(QStringLiteral("device_id"), QStringLiteral("d-1")));
        // A key file that exists is used as it is, even though the folder holds files of another key.
        spit(_tmp->filePath(QStringLiteral("other.key")), QByteArray(32, 'k'));
        auto other = openStore(_tmp->filePath(QStringLiteral("other.key")));
        QVERIFY(!storageFailure(other->read(QStringLiteral("device_id"))).isEmpty());
        QCOMPARE(*awaitTask(store->read(QStringLiteral("device_id"))), u"d-1");
    }

    void newMasterKeyDropsWhatTheOldOneWrote() {
        auto store = openStore();
        awaitTask(store->write(QStringLiteral("device_id"), QStringLiteral("d-1")));
        store.reset();
        QVERIFY(QFile::remove(keyFile()));  // the key is lost: nothing under it can be read again
        auto fresh = openStore();
        QVERIFY(!awaitTask(fresh->read(QStringLiteral("device_id"))));
        QVERIFY(QDir(storeDir()).entryList(QDir::Files).isEmpty());
    }

    void replaceIsAtomic() {
        auto store = openStore();
        const QString key = QStringLiteral("signal_kv_session_store");
        awaitTask(store->write(key, QStringLiteral("old")));
        // A second name for the old file: writing in place would change what it shows.
        const QString link = _tmp->filePath(QStringLiteral("old-link"));
        QCOMPARE(::link(QFile::encodeName(store->fileFor(key)).constData(), QFile::encodeName(link).constData()), 0);
        const QByteArray before = slurp(link);
        awaitTask(store->write(key, QStringLiteral("new")));
        QCOMPARE(slurp(link), before);
        QCOMPARE(*awaitTask(store->read(key)), u"new");
        spit(store->fileFor(key), before);  // the old file, put back, is still a valid old value
        QCOMPARE(*awaitTask(store->read(key)), u"old");
    }

    // The disk refuses the new file (a file size limit of nothing binds every user, root too): the old one stays.
    void failedWriteKeepsTheOldValue() {
        auto store = openStore();
        const QString key = QStringLiteral("access_token");
        awaitTask(store->write(key, QStringLiteral("old")));
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit nothing = before;
        nothing.rlim_cur = 0;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &nothing), 0);
        const QString failure = storageFailure(store->write(key, QStringLiteral("new")));
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY2(failure.contains(u"cannot write"), qPrintable(failure));
        QCOMPARE(*awaitTask(store->read(key)), u"old");
        QCOMPARE(QDir(storeDir()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(store->fileFor(key)).fileName()});
    }

    void badDevKeyFileFails() {
        QDir().mkpath(QFileInfo(keyFile()).absolutePath());
        spit(keyFile(), QByteArray(31, 'x'));
        QVERIFY(QFile::setPermissions(keyFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        auto store = openStore();
        const QString failure = storageFailure(store->write(QStringLiteral("a"), QStringLiteral("b")));
        QVERIFY2(failure.contains(u"exactly 32 bytes"), qPrintable(failure));
        QCOMPARE(slurp(keyFile()), QByteArray(31, 'x'));  // never replaced
        QVERIFY(!QFileInfo::exists(storeDir()));
    }

    // A key file that is not this user's secret is never used: it stays as it is, and nothing is stored with it.
    void aKeyFileOthersCouldReachIsRefused_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("otherOwner");
        QTest::addColumn<QString>("said");
        QTest::newRow("readable by everyone") << 0644 << false << QStringLiteral("open to other users (mode 0644)");
        QTest::newRow("writable by the group") << 0620 << false << QStringLiteral("open to other users (mode 0620)");
        QTest::newRow("another user's") << 0600 << true << QStringLiteral("belongs to another user");
    }
    void aKeyFileOthersCouldReachIsRefused() {
        QFETCH(int, mode);
        QFETCH(bool, otherOwner);
        QFETCH(QString, said);
        QDir().mkpath(QFileInfo(keyFile()).absolutePath());
        const QByteArray key(32, 'k');
        spit(keyFile(), key);
        const QByteArray path = QFile::encodeName(keyFile());
        QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
        if (otherOwner) {
            if (::geteuid() != 0) QSKIP("giving a file to another user needs root");
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        }
        auto store = openStore();
        const QString failure = storageFailure(store->write(QStringLiteral("a"), QStringLiteral("b")));
        QVERIFY2(failure.contains(said), qPrintable(failure));
        QVERIFY2(failure.contains(keyFile()), qPrintable(failure));
        QCOMPARE(slurp(keyFile()), key);
        QVERIFY(!QFileInfo::exists(storeDir()));
    }

    // The store's folder is its own: one that an older program left wider is narrowed by the next write, and each
    // value file is owner-only whatever the umask.
    void theFolderAndItsFilesAreOwnerOnly() {
        QVERIFY(QDir().mkpath(storeDir()));
        QCOMPARE(::chmod(QFile::encodeName(storeDir()).constData(), 0755), 0);
        const mode_t before = ::umask(0);
        auto restore = qScopeGuard([before] { ::umask(before); });
        auto store = openStore();
        awaitTask(store->write(QStringLiteral("access_token"), QStringLiteral("t")));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(storeDir()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        QCOMPARE(::stat(QFile::encodeName(store->fileFor(QStringLiteral("access_token"))).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    // A release has no development key file: the variable is not read, and a missing keychain is said without
    // pointing to it.
    void aReleaseReadsNoKeyFile() {
        qputenv("QALMORA_DEV_KEY_FILE", keyFile().toUtf8());
        auto unset = qScopeGuard([] { qunsetenv("QALMORA_DEV_KEY_FILE"); });
        EncryptedFileStore release(storeDir(), default_key::loaderFor<true>());
        QString failure;
        try {
            awaitTask(
                withTimeout(release.write(QStringLiteral("access_token"), QStringLiteral("t")), 30s, Clock::system()));
        } catch (const KeychainUnavailable& e) {
            failure = e.message();
        } catch (const StorageError& e) {
            QFAIL(qPrintable(QStringLiteral("not the keychain's failure: ") + e.message()));
        } catch (const TimeoutError&) {
            QFAIL("the keychain did not answer within 30 s");
        }
        QVERIFY2(failure.startsWith(u"secure store unavailable: cannot read its key in the OS keychain"),
                 qPrintable(failure));
        QVERIFY2(!failure.contains(u"QALMORA_DEV_KEY_FILE"), qPrintable(failure));
        QVERIFY(!QFileInfo::exists(keyFile()));
        QVERIFY(!QFileInfo::exists(storeDir()));

        // A development build reads it.
        EncryptedFileStore development(storeDir(), default_key::loaderFor<false>());
        awaitTask(development.write(QStringLiteral("access_token"), QStringLiteral("t")));
        QCOMPARE(slurp(keyFile()).size(), 32);
    }

    void keyIsLoadedOnceForConcurrentFirstCalls() {
        int loads = 0;
        Completer<EncryptedFileStore::MasterKey> gate;
        EncryptedFileStore store(storeDir(), [&]() -> QCoro::Task<EncryptedFileStore::MasterKey> {
            ++loads;
            return gate.future();
        });
        auto a = store.write(QStringLiteral("a"), QStringLiteral("1"));
        auto b = store.read(QStringLiteral("a"));
        QCOMPARE(loads, 1);
        gate.complete({QByteArray(32, 'k'), false});
        awaitTask(std::move(a));
        QCOMPARE(*awaitTask(std::move(b)), u"1");
        QCOMPARE(loads, 1);
    }

    void failedKeyLoadIsNotRemembered() {
        int loads = 0;
        EncryptedFileStore store(storeDir(), [&]() -> QCoro::Task<EncryptedFileStore::MasterKey> {
            return [](int n) -> QCoro::Task<EncryptedFileStore::MasterKey> {
                if (n == 1) throw StorageError("keychain locked");
                co_return EncryptedFileStore::MasterKey{QByteArray(32, 'k'), false};
            }(++loads);
        });
        QCOMPARE(storageFailure(store.read(QStringLiteral("a"))), u"keychain locked");
        QVERIFY(!awaitTask(store.read(QStringLiteral("a"))));
        QCOMPARE(loads, 2);
    }

    void withoutKeychainOrDevKeyFileFailsClearly() {
        qputenv("QALMORA_DATA_DIR", _tmp->path().toUtf8());
        qunsetenv("QALMORA_DEV_KEY_FILE");
        auto store = EncryptedFileStore::openDefault();
        for (int attempt = 0; attempt < 2; ++attempt) {  // a failure is not remembered as success either
            QString failure;
            try {
                awaitTask(withTimeout(store->write(QStringLiteral("access_token"), QStringLiteral("t")), 30s,
                                      Clock::system()));
            } catch (const StorageError& e) {
                failure = e.message();
            } catch (const TimeoutError&) {
                QFAIL("the keychain did not answer within 30 s");
            }
            QVERIFY2(failure.startsWith(u"secure store unavailable: cannot read its key in the OS keychain"),
                     qPrintable(failure));
            QVERIFY2(failure.contains(u"QALMORA_DEV_KEY_FILE"), qPrintable(failure));
        }
        QVERIFY(!storageFailure(store->read(QStringLiteral("access_token"))).isEmpty());
        QVERIFY(!QFileInfo::exists(_tmp->filePath(QStringLiteral("secure_store"))));
        qunsetenv("QALMORA_DATA_DIR");
    }

    void defaultStoreUsesTheNamedDevKeyFileAndDataFolder() {
        qputenv("QALMORA_DATA_DIR", _tmp->path().toUtf8());
        qputenv("QALMORA_DEV_KEY_FILE", keyFile().toUtf8());
        auto store = EncryptedFileStore::openDefault();
        awaitTask(store->write(QStringLiteral("device_id"), QStringLiteral("d-9")));
        qunsetenv("QALMORA_DATA_DIR");
        qunsetenv("QALMORA_DEV_KEY_FILE");
        QCOMPARE(QDir(_tmp->filePath(QStringLiteral("secure_store"))).entryList(QDir::Files).size(), 1);
        QCOMPARE(slurp(keyFile()).size(), 32);
        QCOMPARE(*awaitTask(store->read(QStringLiteral("device_id"))), u"d-9");
    }
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "test_secure_store.moc"
