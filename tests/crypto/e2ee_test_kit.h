#pragma once
// Devices of several users in one process: each with its own in-memory secure store and encryption service, and a
// stand-in for the service's key directory that hands out bundles as the real one does (each one-time pre-key once).

#include "core/memory_secure_store.h"
#include "crypto/e2ee_service.h"

#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace e2ee_kit {

inline QCoro::Task<> yieldOnce() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

namespace detail {
template <class T>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
};
template <class T>
QCoro::Task<> settle(QCoro::Task<T> task, Outcome<T>* out, QEventLoop** loop) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out->value = true;
        } else {
            out->value = co_await task;
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
    if (*loop) (*loop)->quit();
}
}  // namespace detail

// Runs the event loop until the task has finished; its failure is rethrown here (QCoro's own waitFor would never
// return from a failed task).
template <class T>
T run(QCoro::Task<T> task) {
    detail::Outcome<T> out;
    // A loop only for a task that has to wait: one that finished at once costs the figures nothing extra.
    QEventLoop* running = nullptr;
    detail::settle(std::move(task), &out, &running);
    if (!out.done) {
        QEventLoop loop;
        running = &loop;
        loop.exec();
    }
    if (out.error) std::rethrow_exception(out.error);
    if constexpr (!std::is_void_v<T>) return std::move(*out.value);
}

// The failure text of a task, or "" when it succeeded.
template <class T>
QString failureOf(QCoro::Task<T> task) {
    try {
        run(std::move(task));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

inline Json blobOf(MemorySecureStore& store, const QString& key) {
    auto it = store.entries().find(key);
    if (it == store.entries().end()) return Json();
    return json::parse(it->second.toUtf8());
}

class KeyDirectory {
public:
    void registerDevice(const QString& user, const QString& device, const Json& payload) {
        Entry& e = _devices[(user + u'/' + device).toStdString()];
        e.payload = payload;
        e.oneTime.clear();
        for (const auto& k : payload.at("oneTimePreKeys")) e.oneTime.push_back(k);
    }

    // The next bundle of a device; consumes one one-time pre-key unless told not to hand any out.
    Json bundle(const QString& user, const QString& device) {
        Entry& e = _devices.at((user + u'/' + device).toStdString());
        Json b = Json::object();
        for (const char* k :
             {"identityKeyPublic", "registrationId", "signedPreKeyId", "signedPreKeyPublic", "signedPreKeySignature"})
            b[k] = e.payload.at(k);
        if (withOneTimePreKey && !e.oneTime.empty()) {
            b["oneTimePreKey"] = e.oneTime.front();
            e.oneTime.pop_front();
        } else {
            b["oneTimePreKey"] = nullptr;
        }
        if (tamper) tamper(b);
        return b;
    }

    E2eeService::BundleFetcher fetcher() {
        return [this](QString user, QString device) { return fetch(std::move(user), std::move(device)); };
    }

    bool withOneTimePreKey = true;
    // Lets a test damage the bundle on its way.
    std::function<void(Json&)> tamper;
    int fetches = 0;
    bool answerLater = true;

private:
    // Answers on a later turn, as a network reply would.
    QCoro::Task<Json> fetch(QString user, QString device) {
        ++fetches;
        if (answerLater) co_await yieldOnce();
        co_return bundle(user, device);
    }

    struct Entry {
        Json payload;
        std::deque<Json> oneTime;
    };
    std::map<std::string, Entry> _devices;
};

struct Device {
    // Over its own in-memory store, or over `backend` when one is given (the encrypted file store, for figures).
    Device(KeyDirectory& directory, QString user, QString device, std::shared_ptr<SecureStoreBackend> backend = {})
        : user(std::move(user)),
          device(std::move(device)),
          directory(directory),
          store(std::make_shared<MemorySecureStore>()),
          backend(backend ? std::move(backend) : store) {
        reload();
    }
    // The service hands its last changes to the store as it goes; the write counter must still be there for them.
    ~Device() {
        e2ee.reset();
        store->onCall = nullptr;
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Drops every in-memory object and starts over from what the secure store holds, as after a restart.
    void reload() {
        e2ee = std::make_unique<E2eeService>(directory.fetcher(), SecureStoreRef(backend));
        run(e2ee->initStores(QStringLiteral("Windows Desktop")));
    }
    Json registerWithDirectory() {
        Json payload = run(e2ee->initAndBuildRegistrationPayload(QStringLiteral("Windows Desktop")));
        directory.registerDevice(user, device, payload);
        return payload;
    }

    OutgoingCipher send(const Device& to, const QByteArray& text) {
        return run(e2ee->encryptForDevice(to.device, to.user, text));
    }
    QByteArray receive(const Device& from, const OutgoingCipher& c) {
        return run(e2ee->decryptFromDevice(c.ciphertext, c.messageType, from.device, from.user));
    }
    QString receiveFailure(const Device& from, const OutgoingCipher& c) {
        return failureOf(e2ee->decryptFromDevice(c.ciphertext, c.messageType, from.device, from.user));
    }

    // What the secure store holds once the writes queued so far have gone out (they go out on a later turn).
    Json blob(const QString& key) {
        run(yieldOnce());
        return blobOf(*store, key);
    }
    // Changes a stored blob behind the service's back, then restarts the service over it.
    void editBlob(const QString& key, const std::function<void(Json&)>& edit) {
        Json j = blob(key);
        if (j.is_null()) j = Json::object();
        edit(j);
        store->entries()[key] = QString::fromUtf8(json::serialize(j));
        reload();
    }
    // Counts the secure-store writes per key from now on.
    std::map<QString, int>& countWrites() {
        writesByKey.clear();
        store->onCall = [this](const QString& op, const QString& key) {
            if (op == QLatin1String("write")) ++writesByKey[key];
        };
        return writesByKey;
    }

    QString user;
    QString device;
    KeyDirectory& directory;
    std::shared_ptr<MemorySecureStore> store;
    std::shared_ptr<SecureStoreBackend> backend;
    std::unique_ptr<E2eeService> e2ee;
    std::map<QString, int> writesByKey;
};

}  // namespace e2ee_kit
