#pragma once
// The platform's secure store: each value encrypted with AES-256-GCM in a file of its own, under a folder of the
// application data folder, with one random 32-byte master key held by the OS keychain. The key name is bound into
// every ciphertext, so a file copied under another key's name does not decrypt; a damaged file fails its read with
// StorageError. Writes replace a file atomically, so a crash leaves the old value or the new one.
//
// Sealing and writing run on a worker thread, one operation at a time and in the order they were made; the UI thread
// only hands the value over. Of several writes of one key that wait, only the latest is carried out. A read sees
// every write made before it, whether it is on disk yet or not. A write's task completes once the value (or a newer
// one) is on disk; `waitForWrites` blocks until everything handed over is. The destructor waits for it too, then
// completes (or fails) the tasks of every write still waited for.
// A wipe is queued like a write: writes made before it that have not started are dropped, one already running
// lands first and is then removed, and writes made after it go out after it.

#include "core/async.h"
#include "core/secure_storage.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class EncryptedFileStore final : public SecureStoreBackend {
public:
    struct MasterKey {
        QByteArray bytes;      // 32 bytes
        bool created = false;  // new: whatever files exist were written under another key
    };
    using KeyLoader = std::function<QCoro::Task<MasterKey>()>;

    // The store of this installation: the folder "secure_store" in the application data folder (QALMORA_DATA_DIR
    // overrides the data folder), keyed by defaultKeyLoader(). Nothing is touched until the first operation.
    static std::shared_ptr<SecureStoreBackend> openDefault();
    // The master key from the keychain. A development build takes it from the development key file named by
    // QALMORA_DEV_KEY_FILE when that is set, and its keychain failures say how to do without one; a release build
    // has neither compiled in.
    static KeyLoader defaultKeyLoader();

    // The master key from the OS keychain, created there on first use. Fails with KeychainUnavailable when no
    // keychain is reachable, with StorageError when it refuses; never falls back to anything else.
    static KeyLoader keychainKey(QString service, QString entry);
    // The master key from a development key file of exactly 32 bytes, created (owner-only) when missing. A file
    // that belongs to another user or is open to others is refused (StorageError).
    static KeyLoader devKeyFile(QString path);

    EncryptedFileStore(QString directory, KeyLoader loadKey);
    ~EncryptedFileStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    // The text is composed on the worker, not on the calling thread.
    QCoro::Task<> writeComposed(QString key, std::function<QString()> compose) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> removeAll() override;
    void waitForWrites() override;

    const QString& directory() const { return _directory; }
    // Where the value of `key` lives; the name is derived from the key and never contains it.
    QString fileFor(const QString& key) const;

    // The worker's side and the hand-over, shared with the jobs on the thread pool.
    struct Queue;

private:
    QCoro::Task<const QByteArray*> _masterKey();
    QCoro::Task<> _waitFor(std::optional<QString> key, quint64 ticket);
    void _deliver();
    QCoro::Task<> _hand(QString key, std::optional<QString> value, std::function<QString()> compose);
    static QString _fileIn(const QString& directory, const QString& key);

    QString _directory;
    KeyLoader _loadKey;
    std::optional<QByteArray> _key;
    InFlight<MasterKey> _loading;
    std::shared_ptr<Queue> _queue;
    quint64 _nextTicket = 0;
    // Lives on the store's thread; the worker's reports reach it through its event queue.
    std::unique_ptr<QObject> _home;
    struct Waiter {
        quint64 ticket;
        Completer<> done;
    };
    std::map<QString, std::vector<Waiter>> _writeWaiters;
    std::vector<Waiter> _wipeWaiters;
};
