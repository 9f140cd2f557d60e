#pragma once
// This device's Signal-protocol identity and the pairwise sessions with every other device: builds the device
// registration payload, encrypts a text for one device and decrypts what one device sent. All protocol state lives
// in the secure store ("signal_identity" and four blobs, see the persistent stores).
//
// Everything runs on the UI thread. The library runs only between awaits, on blobs that are already loaded, so one
// library call never sees another half done; overlapping calls share blob loads and one key-bundle fetch per
// address, and every change is written through in order.

#include "core/async.h"
#include "core/json.h"
#include "crypto/outgoing_cipher.h"
#include "crypto/persistent_identity_key_store.h"
#include "crypto/persistent_pre_key_store.h"
#include "crypto/persistent_session_store.h"
#include "crypto/persistent_signed_pre_key_store.h"
#include "crypto/signal_address.h"
#include "crypto/signal_context.h"
#include "crypto/signal_ref.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

struct SignalStoreContextFree {
    void operator()(signal_protocol_store_context* c) const { signal_protocol_store_context_destroy(c); }
};

class E2eeService {
public:
    // The key bundle of one device, as the service hands it out (the reply body of the key-bundle request).
    using BundleFetcher = std::function<QCoro::Task<Json>(QString userId, QString deviceId)>;

    explicit E2eeService(BundleFetcher fetchBundle, SecureStoreRef store = {});
    ~E2eeService();
    E2eeService(const E2eeService&) = delete;
    E2eeService& operator=(const E2eeService&) = delete;

    // Loads this device's identity, or creates and stores one, and builds fresh store objects. The device name is
    // not used.
    QCoro::Task<> initStores(QString deviceName);
    // initStores, then the registration payload with 100 new one-time pre-keys. Calls run one after another.
    QCoro::Task<Json> initAndBuildRegistrationPayload(QString deviceName);
    QCoro::Task<OutgoingCipher> encryptForDevice(QString deviceId, QString userId, QByteArray plaintext);
    QCoro::Task<QByteArray> decryptFromDevice(QString ciphertext, QString messageType, QString senderDeviceId,
                                              QString senderUserId);

    // Completes once every change the protocol has made so far is in the secure store (the stores write in the
    // background); fails when a write that carries one fails. A message must not leave before the ratchet state it
    // was encrypted with is stored: after a crash the old state would send the next message under a key already
    // used, which the recipient refuses.
    QCoro::Task<> written();

    // Every device, this one included, is addressed as "<user id>::<device id>" with device number 1. Fails
    // (AppError) for ids that would move the join: "::" in either, a user id ending or a device id beginning in ":".
    static SignalAddress _addressFor(const QString& userId, const QString& deviceId);

    // Set by initStores; null before.
    std::unique_ptr<PersistentIdentityKeyStore> identityStore;
    std::unique_ptr<PersistentPreKeyStore> preKeyStore;
    std::unique_ptr<PersistentSignedPreKeyStore> signedPreKeyStore;
    std::unique_ptr<PersistentSessionStore> sessionStore;

    std::optional<uint32_t> registrationId() const { return _registrationId; }

private:
    struct Identity {
        QByteArray keyPair;  // serialised
        uint32_t registrationId = 0;
    };
    struct OneTimePreKey {
        uint32_t id;
        QString publicKey;
    };

    QCoro::Task<std::optional<Identity>> _loadIdentity();
    QCoro::Task<Identity> _identityKeyPairOrGenerate();
    QCoro::Task<Identity> _loadOrCreateIdentity();
    QCoro::Task<SigRef<session_signed_pre_key>> _signedPreKeyOrGenerate();
    QCoro::Task<std::vector<OneTimePreKey>> _ensureOneTimePreKeys();
    QCoro::Task<> _buildSession(QString userId, QString deviceId);
    // Loads the four blobs (again, when initStores replaced the stores meanwhile) so the library can run.
    QCoro::Task<> _storesReady();
    // What _storesReady would find without waiting: stores built, loaded and not wiped.
    bool _storesLoaded() const;

    void _requireStores() const;
    // Fails when the store was wiped since `generation`.
    void _checkGeneration(quint64 generation) const;
    void _clearCallbackFailures();
    // After a library call: the failure a store callback met, else the library's own.
    void _finish(int rc, const char* what);
    std::weak_ptr<bool> _token() const { return _alive; }
    static void _checkAlive(const std::weak_ptr<bool>& token);

    BundleFetcher _fetchBundle;
    SecureStoreRef _store;
    std::shared_ptr<SignalContext> _ctx;
    SigRef<ratchet_identity_key_pair> _identityKeyPair;
    std::optional<uint32_t> _registrationId;
    std::unique_ptr<signal_protocol_store_context, SignalStoreContextFree> _storeContext;

    InFlight<Identity> _identityLoad;
    std::map<std::string, InFlight<>> _sessionBuilds;
    std::optional<Completer<>> _lastPayload;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
