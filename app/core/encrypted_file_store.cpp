#include "core/encrypted_file_store.h"

#include "core/codec.h"
#include "core/default_key_loader.h"
#include "core/errors.h"
#include "core/keychain_error.h"
#include "core/owner_only_file.h"
#include "core/preferences.h"
#include "core/sealed_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <qalmora/build_kind.h>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <openssl/crypto.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

using sealed_file::kKeyBytes;
using sealed_file::randomBytes;
using sealed_file::seal;
using sealed_file::unseal;

// ---- master key: keychain ----

struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

QString describe(QKeychain::Job& job) {
    const QString detail = job.errorString();
    return detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail);
}

[[noreturn]] void keychainFailure(QKeychain::Job& job, const char* doing) {
    const QString what = QStringLiteral("secure store unavailable: cannot %1 its key in the OS keychain: ")
                             .arg(QString::fromLatin1(doing));
    switch (job.error()) {
        case QKeychain::NoError:
        case QKeychain::EntryNotFound:
            break;  // not failures; the callers handle them
        case QKeychain::NoBackendAvailable:
            throw KeychainUnavailable(what + QStringLiteral("no keychain service is reachable") + describe(job));
        case QKeychain::NotImplemented:
            throw KeychainUnavailable(what + QStringLiteral("this platform has no supported keychain") + describe(job));
        case QKeychain::AccessDeniedByUser:
            throw StorageError(what + QStringLiteral("access was denied by the user") + describe(job));
        case QKeychain::AccessDenied:
            throw StorageError(what + QStringLiteral("access was denied") + describe(job));
        case QKeychain::CouldNotDeleteEntry:
            throw StorageError(what + QStringLiteral("the keychain could not replace its entry") + describe(job));
        case QKeychain::OtherError:
            throw KeychainUnavailable(what + QStringLiteral("the keychain failed") + describe(job));
    }
    throw StorageError(what + QStringLiteral("unknown keychain error %1").arg(int(job.error())) + describe(job));
}

QCoro::Task<> run(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);  // never store the key in the clear when the keychain is missing
    job.start();
    // The job reports asynchronously, also when it fails at once.
    co_await qCoro(&job, &QKeychain::Job::finished);
}

QCoro::Task<EncryptedFileStore::MasterKey> loadFromKeychain(QString service, QString entry) {
    std::unique_ptr<QKeychain::ReadPasswordJob, DeleteLater> reading(new QKeychain::ReadPasswordJob(service));
    reading->setKey(entry);
    co_await run(*reading);
    switch (reading->error()) {
        case QKeychain::NoError: {
            QByteArray key = reading->binaryData();
            if (key.size() != kKeyBytes)
                throw StorageError(QStringLiteral("secure store unavailable: its key in the OS keychain is damaged "
                                                  "(%1 bytes instead of %2); it is left untouched")
                                       .arg(key.size())
                                       .arg(kKeyBytes));
            co_return EncryptedFileStore::MasterKey{std::move(key), false};
        }
        case QKeychain::EntryNotFound:
            break;  // first run: create it below
        default:
            keychainFailure(*reading, "read");
    }

    QByteArray key = randomBytes(kKeyBytes);
    std::unique_ptr<QKeychain::WritePasswordJob, DeleteLater> writing(new QKeychain::WritePasswordJob(service));
    writing->setKey(entry);
    writing->setBinaryData(key);
    co_await run(*writing);
    if (writing->error() != QKeychain::NoError) {
        OPENSSL_cleanse(key.data(), size_t(key.size()));
        if (writing->error() == QKeychain::EntryNotFound)
            throw StorageError(QStringLiteral("secure store unavailable: the OS keychain lost its new key") +
                               describe(*writing));
        keychainFailure(*writing, "store");
    }
    co_return EncryptedFileStore::MasterKey{std::move(key), true};
}

// ---- master key: development key file ----

// A key file that someone else owns, or that others may read or write, is no secret of this user's: refused.
void checkKeyFileIsOwnerOnly(const QFile& file) {
    struct stat info {};
    if (::fstat(file.handle(), &info) != 0)
        throw StorageError(
            QStringLiteral("secure store unavailable: cannot check the development key file %1").arg(file.fileName()));
    if (info.st_uid != ::geteuid())
        throw StorageError(QStringLiteral("secure store unavailable: the development key file %1 belongs to another "
                                          "user (uid %2); it is not used")
                               .arg(file.fileName())
                               .arg(info.st_uid));
    if (info.st_mode & (S_IRWXG | S_IRWXO))
        throw StorageError(QStringLiteral("secure store unavailable: the development key file %1 is open to other "
                                          "users (mode %2); it is not used until it is owner-only (chmod 600)")
                               .arg(file.fileName())
                               .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
}

QCoro::Task<EncryptedFileStore::MasterKey> loadFromFile(QString path) {
    QFile file(path);
    bool created = false;
    if (!file.exists()) {
        makeOwnerOnlyPath(QFileInfo(path).absolutePath());
        // NewOnly: never overwrite a key file that appeared meanwhile. Owner-only from its creation.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw StorageError(QStringLiteral("secure store unavailable: cannot create the development key file %1: %2")
                                   .arg(path, file.errorString()));
        QByteArray key = randomBytes(kKeyBytes);
        const bool written = file.write(key) == kKeyBytes && file.flush();
        file.close();
        if (!written) {
            file.remove();
            throw StorageError(
                QStringLiteral("secure store unavailable: cannot write the development key file %1").arg(path));
        }
        created = true;
        OPENSSL_cleanse(key.data(), size_t(key.size()));
    }
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(QStringLiteral("secure store unavailable: cannot read the development key file %1: %2")
                               .arg(path, file.errorString()));
    checkKeyFileIsOwnerOnly(file);
    QByteArray key = file.read(kKeyBytes + 1);
    if (key.size() != kKeyBytes)
        throw StorageError(QStringLiteral("secure store unavailable: the development key file %1 must hold exactly %2 "
                                          "bytes")
                               .arg(path)
                               .arg(kKeyBytes));
    co_return EncryptedFileStore::MasterKey{std::move(key), created};
}

}  // namespace

// ---- the worker ----

namespace {

// The folder is the store's alone: everything in it is an entry or the leftover of an interrupted write. Empty when
// every file went, else what to tell.
QString removeFilesIn(const QString& directory) {
    QDir dir(directory);
    if (!dir.exists()) return {};
    QStringList failed;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (!QFile::remove(info.absoluteFilePath())) failed << info.fileName();
    if (failed.isEmpty()) return {};
    return QStringLiteral("secure store: cannot remove %1 entries").arg(failed.size());
}

}  // namespace

struct EncryptedFileStore::Queue {
    struct Entry {
        std::optional<QString> value;  // neither this nor compose: remove the entry
        // Shared, so that taking the entry under the lock copies no more than a pointer.
        std::shared_ptr<const std::function<QString()>> compose;
        quint64 ticket = 0;

        bool removes() const { return !value && !compose; }
        std::optional<QString> text() const {
            if (value) return value;
            if (compose) return (*compose)();
            return std::nullopt;
        }
    };
    struct Report {
        std::optional<QString> key;  // none: the wipe
        quint64 ticket = 0;
        QString error;  // empty when it worked
    };

    QString directory;
    QByteArray masterKey;  // set on the store's thread before the first write is handed over, never changed after

    std::mutex lock;
    std::condition_variable idle;
    // Handed over and not yet on disk: the latest operation of each key. The entry a job is carrying out stays here
    // until it is done, so that reads see it.
    std::map<QString, Entry> entries;
    std::optional<quint64> wipe;  // a wipe handed over and not yet done
    bool running = false;         // a job is on the thread pool
    std::vector<Report> reports;
    bool deliveryPosted = false;
    QObject* home = nullptr;
    std::function<void()> deliver;  // runs on home's thread

    bool busy() const { return running || wipe || !entries.empty(); }

    // Under the lock: starts a job unless one runs.
    void kick(const std::shared_ptr<Queue>& self) {
        if (running) return;
        running = true;
        QThreadPool::globalInstance()->start([self] { self->work(); });
    }

    void report(Report r) {
        reports.push_back(std::move(r));
        if (deliveryPosted || !home) return;
        deliveryPosted = true;
        QMetaObject::invokeMethod(home, deliver, Qt::QueuedConnection);
    }

    QString save(const QString& key, const QString& value, const QByteArray& master) const {
        try {
            QByteArray plain = value.toUtf8();
            const QByteArray sealed = seal(master, key, plain);
            OPENSSL_cleanse(plain.data(), size_t(plain.size()));
            // The folder is made owner-only (or narrowed, when an older program made it wider); each value file is
            // owner-only from its creation and takes the old file's place only once it is wholly on the disk (a full
            // disk or a file size limit keeps the old value).
            if (!owner_only::makePrivateFolder(directory))
                return QStringLiteral("secure store: cannot create the folder %1").arg(directory);
            if (const QString failure = owner_only::replaceFile(EncryptedFileStore::_fileIn(directory, key), sealed);
                !failure.isEmpty())
                return QStringLiteral("secure store: cannot write \"%1\": %2").arg(key, failure);
            return {};
        } catch (const StorageError& e) {
            return e.message();
        }
    }

    QString erase(const QString& key) const {
        QFile file(EncryptedFileStore::_fileIn(directory, key));
        if (file.exists() && !file.remove())
            return QStringLiteral("secure store: cannot remove \"%1\": %2").arg(key, file.errorString());
        return {};
    }

    // On the thread pool: carries out what was handed over, a wipe before anything else, then the oldest first.
    void work() {
        std::unique_lock held(lock);
        for (;;) {
            if (wipe) {
                const quint64 ticket = *wipe;
                held.unlock();
                QString error = removeFilesIn(directory);
                held.lock();
                if (wipe == ticket) wipe.reset();
                report({std::nullopt, ticket, std::move(error)});
                continue;
            }
            auto next = entries.end();
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (next == entries.end() || it->second.ticket < next->second.ticket) next = it;
            if (next == entries.end()) break;
            const QString key = next->first;
            const Entry entry = next->second;
            const QByteArray master = masterKey;
            held.unlock();
            QString error;
            try {
                error = entry.removes() ? erase(key) : save(key, *entry.text(), master);
            } catch (const std::exception& e) {
                error = QStringLiteral("secure store: cannot write \"%1\": %2").arg(key, QString::fromUtf8(e.what()));
            }
            held.lock();
            // Done unless a newer operation of the key came meanwhile, or a wipe dropped it.
            if (auto it = entries.find(key); it != entries.end() && it->second.ticket == entry.ticket)
                entries.erase(it);
            report({key, entry.ticket, std::move(error)});
        }
        running = false;
        idle.notify_all();
    }
};

// ---- the store ----

std::shared_ptr<SecureStoreBackend> EncryptedFileStore::openDefault() {
    const QString dir = applicationDataDirectory() + QStringLiteral("/secure_store");
    return std::make_shared<EncryptedFileStore>(dir, defaultKeyLoader());
}

EncryptedFileStore::KeyLoader EncryptedFileStore::defaultKeyLoader() {
    return default_key::loaderFor<QALMORA_RELEASE_BUILD != 0>();
}

EncryptedFileStore::KeyLoader EncryptedFileStore::keychainKey(QString service, QString entry) {
    return [service, entry] { return loadFromKeychain(service, entry); };
}

EncryptedFileStore::KeyLoader EncryptedFileStore::devKeyFile(QString path) {
    return [path] { return loadFromFile(path); };
}

EncryptedFileStore::EncryptedFileStore(QString directory, KeyLoader loadKey)
    : _directory(std::move(directory)),
      _loadKey(std::move(loadKey)),
      _queue(std::make_shared<Queue>()),
      _home(std::make_unique<QObject>()) {
    _queue->directory = _directory;
    _queue->home = _home.get();
    _queue->deliver = [this] { _deliver(); };
}

EncryptedFileStore::~EncryptedFileStore() {
    waitForWrites();
    {
        // Nothing may be posted to _home from now on; the reports still on their way are delivered below.
        std::lock_guard held(_queue->lock);
        _queue->home = nullptr;
        OPENSSL_cleanse(_queue->masterKey.data(), size_t(_queue->masterKey.size()));
    }
    // Every caller that still waits learns how its operation ended instead of waiting forever. Whoever holds the
    // store through a shared pointer keeps it alive, so the callers left here hold none and touch it no more.
    _deliver();
    std::vector<Completer<>> left;
    for (auto& [key, waiters] : _writeWaiters)
        for (Waiter& w : waiters) left.push_back(w.done);
    for (Waiter& w : _wipeWaiters) left.push_back(w.done);
    _writeWaiters.clear();
    _wipeWaiters.clear();
    for (Completer<>& done : left) done.fail(StorageError(QStringLiteral("secure store closed")));
    if (_key) OPENSSL_cleanse(_key->data(), size_t(_key->size()));
}

void EncryptedFileStore::waitForWrites() {
    std::unique_lock held(_queue->lock);
    _queue->idle.wait(held, [this] { return !_queue->busy(); });
}

QString EncryptedFileStore::fileFor(const QString& key) const {
    return _fileIn(_directory, key);
}

QString EncryptedFileStore::_fileIn(const QString& directory, const QString& key) {
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    return directory + u'/' + QString::fromLatin1(digest.toHex()) + QStringLiteral(".sec");
}

// Loaded once, at the first operation; a failed load is not remembered, so a keychain that comes back is used.
QCoro::Task<const QByteArray*> EncryptedFileStore::_masterKey() {
    if (!_key) {
        MasterKey loaded = co_await _loading.run(_loadKey);
        if (!_key) {
            if (loaded.bytes.size() != kKeyBytes) throw StorageError("secure store: master key has the wrong size");
            // Files written under an earlier key can never be read again; they go, so that they read as absent.
            // Nothing was handed over yet (a write waits for the key), but a removal may run: wait for it.
            if (loaded.created) {
                waitForWrites();
                if (QString error = removeFilesIn(_directory); !error.isEmpty()) throw StorageError(error);
            }
            {
                std::lock_guard held(_queue->lock);
                _queue->masterKey = loaded.bytes;
                _queue->masterKey.detach();
            }
            _key = std::move(loaded.bytes);
        }
    }
    co_return &*_key;
}

// Completes (or fails) once the worker has reported the operation with `ticket`, or a later one of the same key.
QCoro::Task<> EncryptedFileStore::_waitFor(std::optional<QString> key, quint64 ticket) {
    Completer<> done;
    if (key)
        _writeWaiters[*key].push_back({ticket, done});
    else
        _wipeWaiters.push_back({ticket, done});
    // Named, not a temporary in the co_await expression: g++ 12 destroys such temporaries twice.
    auto future = done.future();
    co_await future;
}

// On the store's thread: settles the waiters of everything the worker has done since the last delivery.
void EncryptedFileStore::_deliver() {
    std::vector<Queue::Report> reports;
    {
        std::lock_guard held(_queue->lock);
        reports.swap(_queue->reports);
        _queue->deliveryPosted = false;
    }
    // Settled only after the bookkeeping, since a waiter that resumes may hand over more.
    std::vector<std::pair<Completer<>, QString>> settle;
    auto take = [&](std::vector<Waiter>& waiters, quint64 upTo, const QString& error) {
        auto kept = std::partition(waiters.begin(), waiters.end(), [&](const Waiter& w) { return w.ticket > upTo; });
        for (auto it = kept; it != waiters.end(); ++it) settle.emplace_back(it->done, error);
        waiters.erase(kept, waiters.end());
    };
    for (const Queue::Report& r : reports) {
        if (r.key) {
            if (auto it = _writeWaiters.find(*r.key); it != _writeWaiters.end()) {
                take(it->second, r.ticket, r.error);
                if (it->second.empty()) _writeWaiters.erase(it);
            }
        } else {
            take(_wipeWaiters, r.ticket, r.error);
            // What was handed over before the wipe was dropped (or went with it).
            for (auto it = _writeWaiters.begin(); it != _writeWaiters.end();) {
                take(it->second, r.ticket, QString());
                it = it->second.empty() ? _writeWaiters.erase(it) : std::next(it);
            }
        }
    }
    for (auto& [done, error] : settle) {
        if (error.isEmpty())
            done.complete();
        else
            done.fail(StorageError(error));
    }
}

QCoro::Task<std::optional<QString>> EncryptedFileStore::read(QString key) {
    const QByteArray* master = co_await _masterKey();
    std::optional<Queue::Entry> handed;
    {
        std::lock_guard held(_queue->lock);
        if (auto it = _queue->entries.find(key); it != _queue->entries.end())
            handed = it->second;
        else if (_queue->wipe)
            co_return std::nullopt;
    }
    if (handed) co_return handed->text();
    QFile file(fileFor(key));
    if (!file.exists()) co_return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(QStringLiteral("secure store: cannot read \"%1\": %2").arg(key, file.errorString()));
    const QByteArray sealed = file.readAll();
    std::optional<QByteArray> plain = unseal(*master, key, sealed);
    if (!plain) throw StorageError(QStringLiteral("secure store: the value of \"%1\" is damaged or not ours").arg(key));
    std::optional<QString> text = codec::fromUtf8(*plain);
    OPENSSL_cleanse(plain->data(), size_t(plain->size()));
    if (!text) throw StorageError(QStringLiteral("secure store: the value of \"%1\" is not UTF-8").arg(key));
    co_return text;
}

QCoro::Task<> EncryptedFileStore::write(QString key, QString value) {
    return _hand(std::move(key), std::move(value), {});
}

QCoro::Task<> EncryptedFileStore::writeComposed(QString key, std::function<QString()> compose) {
    return _hand(std::move(key), std::nullopt, std::move(compose));
}

QCoro::Task<> EncryptedFileStore::_hand(QString key, std::optional<QString> value, std::function<QString()> compose) {
    const quint64 made = generation();
    co_await _masterKey();
    if (generation() != made) co_return;
    quint64 ticket = 0;
    {
        std::lock_guard held(_queue->lock);
        ticket = ++_nextTicket;
        std::shared_ptr<const std::function<QString()>> composer;
        if (compose) composer = std::make_shared<const std::function<QString()>>(std::move(compose));
        _queue->entries[key] = Queue::Entry{std::move(value), std::move(composer), ticket};
        _queue->kick(_queue);
    }
    co_await _waitFor(key, ticket);
}

// Removing needs no key: a wipe works even while the keychain is away.
QCoro::Task<> EncryptedFileStore::remove(QString key) {
    quint64 ticket = 0;
    {
        std::lock_guard held(_queue->lock);
        ticket = ++_nextTicket;
        _queue->entries[key] = Queue::Entry{std::nullopt, {}, ticket};
        _queue->kick(_queue);
    }
    co_await _waitFor(key, ticket);
}

QCoro::Task<> EncryptedFileStore::removeAll() {
    beginGeneration();
    quint64 ticket = 0;
    {
        std::lock_guard held(_queue->lock);
        ticket = ++_nextTicket;
        // What has not started yet is dropped; what runs lands before the wipe and goes with it.
        _queue->entries.clear();
        _queue->wipe = ticket;
        _queue->kick(_queue);
    }
    co_await _waitFor(std::nullopt, ticket);
}
