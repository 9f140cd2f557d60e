#include "core/encrypted_file_store.h"

#include "core/codec.h"
#include "core/errors.h"
#include "core/preferences.h"
#include "core/sealed_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <openssl/crypto.h>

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
    const QString hint = QStringLiteral(". For development without a keychain, set QALMORA_DEV_KEY_FILE to a key file.");
    switch (job.error()) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        break;  // not failures; the callers handle them
    case QKeychain::NoBackendAvailable:
        throw StorageError(what + QStringLiteral("no keychain service is reachable") + describe(job) + hint);
    case QKeychain::NotImplemented:
        throw StorageError(what + QStringLiteral("this platform has no supported keychain") + describe(job) + hint);
    case QKeychain::AccessDeniedByUser:
        throw StorageError(what + QStringLiteral("access was denied by the user") + describe(job));
    case QKeychain::AccessDenied:
        throw StorageError(what + QStringLiteral("access was denied") + describe(job));
    case QKeychain::CouldNotDeleteEntry:
        throw StorageError(what + QStringLiteral("the keychain could not replace its entry") + describe(job));
    case QKeychain::OtherError:
        throw StorageError(what + QStringLiteral("the keychain failed") + describe(job) + hint);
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
            throw StorageError(QStringLiteral("secure store unavailable: the OS keychain lost its new key") + describe(*writing));
        keychainFailure(*writing, "store");
    }
    co_return EncryptedFileStore::MasterKey{std::move(key), true};
}

// ---- master key: development key file ----

QCoro::Task<EncryptedFileStore::MasterKey> loadFromFile(QString path) {
    QFile file(path);
    bool created = false;
    if (!file.exists()) {
        makeOwnerOnlyPath(QFileInfo(path).absolutePath());
        // NewOnly: never overwrite a key file that appeared meanwhile.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw StorageError(QStringLiteral("secure store unavailable: cannot create the development key file %1: %2")
                                   .arg(path, file.errorString()));
        QByteArray key = randomBytes(kKeyBytes);
        const bool written = file.write(key) == kKeyBytes && file.flush();
        file.close();
        if (!written) {
            file.remove();
            throw StorageError(QStringLiteral("secure store unavailable: cannot write the development key file %1")
                                   .arg(path));
        }
        created = true;
        OPENSSL_cleanse(key.data(), size_t(key.size()));
    }
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(QStringLiteral("secure store unavailable: cannot read the development key file %1: %2")
                               .arg(path, file.errorString()));
    QByteArray key = file.read(kKeyBytes + 1);
    if (key.size() != kKeyBytes)
        throw StorageError(QStringLiteral("secure store unavailable: the development key file %1 must hold exactly %2 "
                                          "bytes")
                               .arg(path)
                               .arg(kKeyBytes));
    co_return EncryptedFileStore::MasterKey{std::move(key), created};
}

}  // namespace

// ---- the store ----

std::shared_ptr<SecureStoreBackend> EncryptedFileStore::openDefault() {
    const QString dir = applicationDataDirectory() + QStringLiteral("/secure_store");
    const QString devKey = qEnvironmentVariable("QALMORA_DEV_KEY_FILE");
    KeyLoader loader = devKey.isEmpty() ? keychainKey(QStringLiteral("com.qalmora.QALMORA"),
                                                      QStringLiteral("secure_store_master_key"))
                                        : devKeyFile(devKey);
    return std::make_shared<EncryptedFileStore>(dir, std::move(loader));
}

EncryptedFileStore::KeyLoader EncryptedFileStore::keychainKey(QString service, QString entry) {
    return [service, entry] { return loadFromKeychain(service, entry); };
}

EncryptedFileStore::KeyLoader EncryptedFileStore::devKeyFile(QString path) {
    return [path] { return loadFromFile(path); };
}

EncryptedFileStore::EncryptedFileStore(QString directory, KeyLoader loadKey)
    : directory_(std::move(directory)), loadKey_(std::move(loadKey)) {}

EncryptedFileStore::~EncryptedFileStore() {
    if (key_) OPENSSL_cleanse(key_->data(), size_t(key_->size()));
}

QString EncryptedFileStore::fileFor(const QString& key) const {
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    return directory_ + u'/' + QString::fromLatin1(digest.toHex()) + QStringLiteral(".sec");
}

// Loaded once, at the first operation; a failed load is not remembered, so a keychain that comes back is used.
QCoro::Task<const QByteArray*> EncryptedFileStore::masterKey() {
    if (!key_) {
        MasterKey loaded = co_await loading_.run(loadKey_);
        if (!key_) {
            if (loaded.bytes.size() != kKeyBytes) throw StorageError("secure store: master key has the wrong size");
            // Files written under an earlier key can never be read again; they go, so that they read as absent.
            if (loaded.created) removeEveryFile();
            key_ = std::move(loaded.bytes);
        }
    }
    co_return &*key_;
}

QCoro::Task<std::optional<QString>> EncryptedFileStore::read(QString key) {
    const QByteArray* master = co_await masterKey();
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
    const quint64 made = generation();
    const QByteArray* master = co_await masterKey();
    if (generation() != made) co_return;
    QByteArray plain = value.toUtf8();
    const QByteArray sealed = seal(*master, key, plain);
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    if (!QFileInfo::exists(directory_)) {
        if (!makeOwnerOnlyPath(directory_))
            throw StorageError(QStringLiteral("secure store: cannot create the folder %1").arg(directory_));
    }
    QSaveFile file(fileFor(key));
    if (!file.open(QIODevice::WriteOnly) || file.write(sealed) != sealed.size() || !file.commit())
        throw StorageError(QStringLiteral("secure store: cannot write \"%1\": %2").arg(key, file.errorString()));
}

// Removing needs no key: a wipe works even while the keychain is away.
QCoro::Task<> EncryptedFileStore::remove(QString key) {
    QFile file(fileFor(key));
    if (file.exists() && !file.remove())
        throw StorageError(QStringLiteral("secure store: cannot remove \"%1\": %2").arg(key, file.errorString()));
    co_return;
}

QCoro::Task<> EncryptedFileStore::removeAll() {
    beginGeneration();
    removeEveryFile();
    co_return;
}

// The folder is the store's alone: everything in it is an entry or the leftover of an interrupted write.
void EncryptedFileStore::removeEveryFile() {
    QDir dir(directory_);
    if (!dir.exists()) return;
    QStringList failed;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (!QFile::remove(info.absoluteFilePath())) failed << info.fileName();
    if (!failed.isEmpty())
        throw StorageError(QStringLiteral("secure store: cannot remove %1 entries").arg(failed.size()));
}
