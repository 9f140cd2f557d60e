#pragma once
// An AppState (user u1, device d1) against the scripted service, with the other devices in the same process: each
// peer device is a real encryption service over its own in-memory store, and a key directory answers the device
// lists and key bundles as the service would (each one-time pre-key handed out once).

#include "crypto/e2ee_service.h"
#include "scripted_state.h"

#include "support/qt_test.h"

#include <deque>
#include <map>
#include <memory>

class KeyDirectory {
public:
    void add(const QString& user, const QString& device, const Json& payload) {
        Entry& e = _devices[key(user, device)];
        e.payload = payload;
        e.oneTime.assign(payload.at("oneTimePreKeys").begin(), payload.at("oneTimePreKeys").end());
        auto& list = _byUser[user];
        if (!list.contains(device)) list.push_back(device);
    }

    Json devicesOf(const QString& user) const {
        Json devices = Json::array();
        if (auto it = _byUser.find(user); it != _byUser.end()) {
            for (const QString& d : it->second) devices.push_back(Json{{"id", json::toStd(d)}, {"name", "x"}});
        }
        return Json{{"devices", devices}};
    }

    Json bundle(const QString& user, const QString& device) {
        Entry& e = _devices.at(key(user, device));
        Json b = Json::object();
        for (const char* k :
             {"identityKeyPublic", "registrationId", "signedPreKeyId", "signedPreKeyPublic", "signedPreKeySignature"}) {
            b[k] = e.payload.at(k);
        }
        if (e.oneTime.empty()) {
            b["oneTimePreKey"] = nullptr;
        } else {
            b["oneTimePreKey"] = e.oneTime.front();
            e.oneTime.pop_front();
        }
        return b;
    }

    bool has(const QString& user, const QString& device) const { return _devices.count(key(user, device)) > 0; }

private:
    struct Entry {
        Json payload;
        std::deque<Json> oneTime;
    };
    static std::string key(const QString& user, const QString& device) { return json::toStd(user + "::" + device); }
    std::map<std::string, Entry> _devices;
    OrderedMap<QString, QStringList> _byUser;
};

inline QCoro::Task<Json> bundleFrom(std::shared_ptr<KeyDirectory> directory, QString user, QString device) {
    co_return directory->bundle(user, device);
}

// Another device, of another user or of u1: its own store, its own identity, registered in the directory.
struct PeerDevice {
    QString user;
    QString device;
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    E2eeService e2ee;

    PeerDevice(QString userId, QString deviceId, std::shared_ptr<KeyDirectory> directory)
        : user(std::move(userId)),
          device(std::move(deviceId)),
          e2ee([directory](QString u, QString d) { return bundleFrom(directory, std::move(u), std::move(d)); },
               SecureStoreRef(store)) {
        directory->add(user, device, awaitTask(e2ee.initAndBuildRegistrationPayload("peer")));
    }

    // The text of an entry for this device; a failure comes back as a text that no comparison accepts, so the
    // test fails where it compares instead of throwing out of the test function.
    QString decrypt(const Json& entry, const QString& fromUser, const QString& fromDevice) {
        try {
            const QByteArray bytes =
                awaitTask(e2ee.decryptFromDevice(json::requireString(entry, "ciphertext"),
                                                 json::requireString(entry, "messageType"), fromDevice, fromUser));
            return QString::fromUtf8(bytes);
        } catch (const std::exception& e) {
            return QStringLiteral("<%1 cannot decrypt: %2>").arg(device, QString::fromUtf8(e.what()));
        }
    }

    // The MESSAGE_CREATE event the service would hand device (toUser, toDevice) for a text this peer writes.
    Json messageFor(const QString& toUser, const QString& toDevice, const QString& id, const QString& channelId,
                    const QByteArray& bytes) {
        OutgoingCipher c = awaitTask(e2ee.encryptForDevice(toDevice, toUser, bytes));
        return Json{{"id", json::toStd(id)},
                    {"channelId", json::toStd(channelId)},
                    {"authorId", json::toStd(user)},
                    {"senderDeviceId", json::toStd(device)},
                    {"replyToId", nullptr},
                    {"createdAt", "2026-12-15T10:00:00.000Z"},
                    {"messageType", json::toStd(c.messageType)},
                    {"ciphertext", json::toStd(c.ciphertext)}};
    }
};

struct MessageScene : ScriptedState {
    std::shared_ptr<KeyDirectory> directory = std::make_shared<KeyDirectory>();
    std::vector<std::unique_ptr<PeerDevice>> peers;

    explicit MessageScene(std::shared_ptr<SecureStoreBackend> secureStore = nullptr)
        : ScriptedState(std::move(secureStore)) {
        // The fixtures' service times are on this day; "now" comes after them, as it would for a real client.
        clock.setNowMicros(parseIsoDateTime("2026-12-15T14:00:00.000Z")->toMSecsSinceEpoch() * 1000);
        service.responder = [dir = directory](const scripted::Request& r) -> std::optional<scripted::Reply> {
            const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(r.path));
            const QStringList parts = path.split('/', Qt::SkipEmptyParts);
            if (r.method == "GET" && parts.size() == 3 && parts[0] == "keys" && parts[1] == "devices") {
                return scripted::Reply::json(200, dir->devicesOf(parts[2]));
            }
            if (r.method == "GET" && parts.size() == 4 && parts[0] == "keys" && parts[1] == "bundle") {
                if (!dir->has(parts[2], parts[3])) return scripted::Reply::error(404, "not_found");
                return scripted::Reply::json(200, dir->bundle(parts[2], parts[3]));
            }
            return std::nullopt;
        };
        signIn();
        directory->add("u1", "d1", service.requestsTo("POST", "/auth/login").back().json().at("device"));
    }

    PeerDevice& peer(const QString& user, const QString& device) {
        for (auto& p : peers) {
            if (p->user == user && p->device == device) return *p;
        }
        peers.push_back(std::make_unique<PeerDevice>(user, device, directory));
        return *peers.back();
    }

    // The "MESSAGE_CREATE" frames this client has written so far, once `expected` of them have reached the service.
    std::vector<Json> sentMessages(std::size_t expected = 0) const {
        if (!QTest::qWaitFor([&] { return service.framesOfType("MESSAGE_CREATE").size() >= expected; }, 5000)) {
            qWarning("only %zu of %zu frames arrived", service.framesOfType("MESSAGE_CREATE").size(), expected);
        }
        std::vector<Json> out;
        for (const Json& f : service.framesOfType("MESSAGE_CREATE")) out.push_back(f.at("d"));
        return out;
    }

    // The frame's entry for one device; without one, an entry that neither decrypts nor compares equal.
    static Json entryFor(const Json& frame, const QString& device) {
        for (const Json& e : frame.at("ciphers")) {
            if (e.at("recipientDeviceId") == json::toStd(device)) return e;
        }
        qWarning("no entry for %s", qPrintable(device));
        return Json{{"recipientDeviceId", json::toStd(device)}, {"messageType", "<none>"}, {"ciphertext", ""}};
    }

    // The echo the service sends this device for a frame it wrote: only its own entry.
    static Json echoOf(const Json& frame, const QString& id) {
        const Json& own = entryFor(frame, "d1");
        return Json{{"id", json::toStd(id)},
                    {"channelId", frame.at("channelId")},
                    {"authorId", "u1"},
                    {"senderDeviceId", "d1"},
                    {"replyToId", frame.at("replyToId")},
                    {"createdAt", "2026-12-15T11:00:00.000Z"},
                    {"messageType", own.at("messageType")},
                    {"ciphertext", own.at("ciphertext")}};
    }

    void push(const char* type, const Json& data) { service.push(Json{{"t", type}, {"d", data}}); }

    ChannelTimeline& messages(const QString& channelId) { return state->messagesByChannel[channelId]; }
};
