/*
 * Implements this device's Signal-protocol identity and sessions: it loads or creates the
 * identity, wires four persistent stores into one library store context, builds registration
 * payloads, and encrypts or decrypts for one device. initStores loads the identity (overlapping
 * loads share one run), replaces the stores and rebuilds the context. Encryption and decryption
 * first wait for _storesReady, build a missing session from a fetched bundle, then run the library
 * between _clearCallbackFailures and _finish so a store callback's failure surfaces. After every
 * await, a weak token check throws instead of touching a destroyed service, and generation checks
 * reject an identity read across a wipe.
 */
#include "crypto/e2ee_service.h"

#include "core/codec.h"
#include "core/errors.h"
#include "core/storage_keys.h"
#include "crypto/crypto_provider.h"
#include "crypto/key_bundle.h"
#include "crypto/signal_error.h"

extern "C" {
#include <curve.h>
#include <key_helper.h>
#include <protocol.h>
#include <session_builder.h>
#include <session_cipher.h>
#include <session_pre_key.h>
}

#include <chrono>
#include <limits>

namespace {

// Registration ids are drawn from 1..16380, and a stored id outside that range is refused as
// damaged storage.
constexpr uint32_t kMaxRegistrationId = 16380;
// Each payload creates this many one-time pre-keys, with fresh ids.
constexpr int kOneTimePreKeysPerPayload = 100;
// One-time pre-key ids are 24-bit and never 0: they run 1..16777214 and then start over.
constexpr uint64_t kPreKeyIdSpan = 0xFFFFFE;

// Deleters for unique_ptr, so builders and ciphers are freed on every exit, including a throw from
// _finish.
struct BuilderFree {
    void operator()(session_builder* b) const { session_builder_free(b); }
};
struct CipherFree {
    void operator()(session_cipher* c) const { session_cipher_free(c); }
};
using Builder = std::unique_ptr<session_builder, BuilderFree>;
using Cipher = std::unique_ptr<session_cipher, CipherFree>;

// Base64 output is ASCII, so Latin-1 decoding is exact.
QString base64Of(const QByteArray& bytes) {
    return QString::fromLatin1(codec::toBase64(bytes));
}

// The serialised key is handed to takeBytes and then encoded; a failing serialise throws through
// SignalError::check.
QString publicKeyText(const ec_public_key* key) {
    signal_buffer* raw = nullptr;
    SignalError::check(ec_public_key_serialize(&raw, key), "serialise public key");
    return base64Of(takeBytes(raw));
}

// Completes a completer when the scope ends, however it ends.
struct CompleteOnExit {
    Completer<> done;
    // Runs on normal return and on exceptions alike, so a payload call queued behind this one is
    // never left waiting.
    ~CompleteOnExit() { done.complete(); }
};

}  // namespace

E2eeService::E2eeService(BundleFetcher fetchBundle, SecureStoreRef store)
    : _fetchBundle(std::move(fetchBundle)), _store(std::move(store)) {}

// Members are reset by hand because the declaration order would otherwise destroy the store
// context after the stores.
E2eeService::~E2eeService() {
    // The store context points at the stores: it goes first.
    _storeContext.reset();
    // The stores hand over what still waits for a turn; then it must reach the disk before the program ends.
    const bool hadStores = sessionStore != nullptr;
    identityStore.reset();
    preKeyStore.reset();
    signedPreKeyStore.reset();
    sessionStore.reset();
    // Waits only when stores had been built; a service that was never initialised skips the wait.
    if (hadStores) _store.waitForWrites();
}

// Before initStores there is nothing to wait for. Otherwise the pending writes of all four stores
// are awaited together.
QCoro::Task<> E2eeService::written() {
    if (!_storeContext) co_return;
    std::vector<QCoro::Task<>> writes;
    writes.push_back(identityStore->kv().written());
    writes.push_back(preKeyStore->kv().written());
    writes.push_back(signedPreKeyStore->kv().written());
    writes.push_back(sessionStore->kv().written());
    co_await whenAll(std::move(writes));
}

// Both user "a::b" with device "c" and user "a" with device "b::c" would give "a::b::c", so such
// ids are refused.
SignalAddress E2eeService::_addressFor(const QString& userId, const QString& deviceId) {
    // The join is read back at its first "::": a user id holding "::" or ending in ":", or a device id holding "::"
    // or beginning with ":", would let two devices share one address, and with it one session and one identity.
    const QString join = QStringLiteral("::");
    if (userId.contains(join) || deviceId.contains(join) || userId.endsWith(u':') || deviceId.startsWith(u':'))
        throw AppError(QStringLiteral("the device \"%1\" of \"%2\" cannot be told apart from others: its ids run "
                                      "into the separator \"::\"")
                           .arg(deviceId, userId));
    return SignalAddress((userId + join + deviceId).toStdString(), 1);
}

// The token is a weak copy of _alive, which dies with the service; expiry means the service was
// destroyed during an await.
void E2eeService::_checkAlive(const std::weak_ptr<bool>& token) {
    if (token.expired()) throw AppError("encryption service closed");
}

// Callers capture the generation before an await and compare it afterwards; any change means the
// store was wiped in between.
void E2eeService::_checkGeneration(quint64 generation) const {
    if (_store.generation() != generation) throw StorageError(QStringLiteral("secure store wiped meanwhile"));
}

void E2eeService::_requireStores() const {
    if (!_storeContext) throw AppError("encryption stores not initialised");
}

// Reads {"identityKeyPair": base64, "registrationId": int}. A missing entry gives nullopt; bad
// JSON, a bad field or an out-of-range id gives a StorageError prefixed "signal_identity".
QCoro::Task<std::optional<E2eeService::Identity>> E2eeService::_loadIdentity() {
    auto token = _token();
    auto text = co_await _store.read(storage_keys::signalIdentity);
    _checkAlive(token);
    if (!text) co_return std::nullopt;
    Json j;
    try {
        j = json::parse(text->toUtf8());
    } catch (const JsonError&) {
        throw StorageError("signal_identity: not JSON");
    }
    try {
        json::requireObject(j, "signal_identity");
        auto pair = codec::fromBase64(json::requireString(j, "identityKeyPair").toLatin1());
        if (!pair) throw JsonError("identityKeyPair: not base64");
        const auto id = json::requireInt(j, "registrationId");
        if (id < 1 || id > kMaxRegistrationId) throw JsonError("registrationId: out of range");
        co_return Identity{*pair, uint32_t(id)};
    } catch (const JsonError& e) {
        throw StorageError("signal_identity: " + e.message());
    }
}

// Concurrent callers share the running _loadOrCreateIdentity through _identityLoad.
QCoro::Task<E2eeService::Identity> E2eeService::_identityKeyPairOrGenerate() {
    // Overlapping first calls would each create an identity, and the last write would win.
    return _identityLoad.run([this]() { return _loadOrCreateIdentity(); });
}

// The generation is captured before the read and checked after it and after the write, so no
// identity read or created across a wipe is returned.
QCoro::Task<E2eeService::Identity> E2eeService::_loadOrCreateIdentity() {
    auto token = _token();
    const quint64 generation = _store.generation();
    auto stored = co_await _loadIdentity();
    _checkAlive(token);
    _checkGeneration(generation);
    if (stored) co_return *stored;
    SigRef<ratchet_identity_key_pair> pair;
    SignalError::check(signal_protocol_key_helper_generate_identity_key_pair(pair.out(), _ctx->get()),
                       "generate identity");
    signal_buffer* raw = nullptr;
    SignalError::check(ratchet_identity_key_pair_serialize(&raw, pair.get()), "serialise identity");
    // The library's own helper takes a random number modulo the range, which is slightly biased.
    Identity fresh{takeBytes(raw), CryptoProvider::uniform(1, kMaxRegistrationId)};
    Json j = Json::object();
    j["identityKeyPair"] = base64Of(fresh.keyPair).toStdString();
    j["registrationId"] = fresh.registrationId;
    const QString text = QString::fromUtf8(json::serialize(j));
    // If the store was wiped while this write ran, the fresh identity is not returned.
    co_await _store.write(storage_keys::signalIdentity, text);
    _checkGeneration(generation);
    co_return fresh;
}

// Requires nothing beforehand; each call builds new store objects, and those stores start unloaded
// until _storesReady loads them.
QCoro::Task<> E2eeService::initStores(QString deviceName) {
    Q_UNUSED(deviceName);
    auto token = _token();
    const quint64 generation = _store.generation();
    // The library context is fetched once and kept for later calls.
    if (!_ctx) _ctx = SignalContext::shared();
    const Identity identity = co_await _identityKeyPairOrGenerate();
    _checkAlive(token);
    // An identity read before a wipe must not be built into stores of the fresh one.
    _checkGeneration(generation);

    SigRef<ratchet_identity_key_pair> pair;
    SignalError::check(ratchet_identity_key_pair_deserialize(
                           pair.out(), reinterpret_cast<const uint8_t*>(identity.keyPair.constData()),
                           size_t(identity.keyPair.size()), _ctx->get()),
                       "signal_identity: identity key pair");

    // The old context points at the old stores, so it is dropped before they are replaced.
    _storeContext.reset();
    _identityKeyPair = pair;
    _registrationId = identity.registrationId;
    identityStore = std::make_unique<PersistentIdentityKeyStore>(_store, pair, identity.registrationId);
    preKeyStore = std::make_unique<PersistentPreKeyStore>(_store);
    signedPreKeyStore = std::make_unique<PersistentSignedPreKeyStore>(_store);
    sessionStore = std::make_unique<PersistentSessionStore>(_store);

    signal_protocol_store_context* raw = nullptr;
    SignalError::check(signal_protocol_store_context_create(&raw, _ctx->get()), "store context");
    std::unique_ptr<signal_protocol_store_context, SignalStoreContextFree> storeContext(raw);
    const auto sessions = sessionStore->table();
    const auto preKeys = preKeyStore->table();
    const auto signedPreKeys = signedPreKeyStore->table();
    const auto identities = identityStore->table();
    SignalError::check(signal_protocol_store_context_set_session_store(raw, &sessions), "session store");
    SignalError::check(signal_protocol_store_context_set_pre_key_store(raw, &preKeys), "pre-key store");
    SignalError::check(signal_protocol_store_context_set_signed_pre_key_store(raw, &signedPreKeys),
                       "signed pre-key store");
    SignalError::check(signal_protocol_store_context_set_identity_key_store(raw, &identities), "identity store");
    // Assigned only after every set_* call succeeds; a failure leaves _storeContext null, so
    // _requireStores refuses later calls.
    _storeContext = std::move(storeContext);
}

// A fast path that needs no await: encrypt and decrypt call _storesReady only when this returns
// false.
bool E2eeService::_storesLoaded() const {
    return _storeContext && !sessionStore->kv().wiped() && identityStore->kv().isLoaded() &&
           preKeyStore->kv().isLoaded() && signedPreKeyStore->kv().isLoaded() && sessionStore->kv().isLoaded();
}

QCoro::Task<> E2eeService::_storesReady() {
    auto token = _token();
    for (;;) {
        _requireStores();
        // The stores of a session that a sign-out wiped: whatever the library did with them would be lost, and
        // what it read would be the old session's.
        if (sessionStore->kv().wiped()) throw StorageError(QStringLiteral("encryption stores of a wiped session"));
        if (identityStore->kv().isLoaded() && preKeyStore->kv().isLoaded() && signedPreKeyStore->kv().isLoaded() &&
            sessionStore->kv().isLoaded())
            co_return;
        // The four blobs load concurrently; whenAll waits for all of them.
        std::vector<QCoro::Task<>> loads;
        loads.push_back(identityStore->kv()._load());
        loads.push_back(preKeyStore->kv()._load());
        loads.push_back(signedPreKeyStore->kv()._load());
        loads.push_back(sessionStore->kv()._load());
        co_await whenAll(std::move(loads));
        _checkAlive(token);
        // Round again: the stores may have been replaced (initStores) or wiped meanwhile.
    }
}

// Called before each library call, so a failure recorded during an earlier call is not reported
// for this one.
void E2eeService::_clearCallbackFailures() {
    identityStore->guard.clear();
    preKeyStore->guard.clear();
    signedPreKeyStore->guard.clear();
    sessionStore->guard.clear();
}

// Store failures are checked before rc, so the caller sees the store's own error rather than the
// library's code for it.
void E2eeService::_finish(int rc, const char* what) {
    identityStore->guard.rethrowIfFailed();
    preKeyStore->guard.rethrowIfFailed();
    signedPreKeyStore->guard.rethrowIfFailed();
    sessionStore->guard.rethrowIfFailed();
    SignalError::check(rc, what);
}

// Reuses the signed pre-key stored under kSignedPreKeyId, or generates one signed by the identity,
// timestamped in milliseconds since the epoch, and stores it. Needs initStores and loaded stores.
QCoro::Task<SigRef<session_signed_pre_key>> E2eeService::_signedPreKeyOrGenerate() {
    SigRef<session_signed_pre_key> key;
    if (signedPreKeyStore->containsSignedPreKey()) {
        const QByteArray bytes = signedPreKeyStore->loadSignedPreKey(PersistentSignedPreKeyStore::kSignedPreKeyId);
        SignalError::check(
            session_signed_pre_key_deserialize(key.out(), reinterpret_cast<const uint8_t*>(bytes.constData()),
                                               size_t(bytes.size()), _ctx->get()),
            "signed pre-key record");
        co_return key;
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    SignalError::check(signal_protocol_key_helper_generate_signed_pre_key(key.out(), _identityKeyPair.get(),
                                                                          PersistentSignedPreKeyStore::kSignedPreKeyId,
                                                                          uint64_t(now), _ctx->get()),
                       "generate signed pre-key");
    co_await signedPreKeyStore->storeSignedPreKey(key.get());
    co_return key;
}

// New ids start after the highest stored id. With stored ids 5 and 9, start is 10 and the ids are
// 10..109. With start 16777200 they run 16777200..16777214, then 1..85.
QCoro::Task<std::vector<E2eeService::OneTimePreKey>> E2eeService::_ensureOneTimePreKeys() {
    uint64_t start = 1;
    for (const auto& [k, v] : preKeyStore->kv().loaded()) {
        bool ok = false;
        // The id is the text after the last ':' of the entry key; an entry key without a number
        // fails as storage damage.
        const uint64_t id = k.mid(k.lastIndexOf(u':') + 1).toULongLong(&ok);
        if (!ok) throw StorageError(preKeyStore->kv().storageKey() + ": entry " + k + " has no key id");
        start = std::max(start, id + 1);
    }
    // records owns the keys while lent holds the plain pointers for the batch call, so records
    // must outlive the await below.
    std::vector<SigRef<session_pre_key>> records;
    std::vector<session_pre_key*> lent;
    std::vector<OneTimePreKey> out;
    for (int i = 0; i < kOneTimePreKeysPerPayload; ++i) {
        const auto id = uint32_t((start - 1 + uint64_t(i)) % kPreKeyIdSpan + 1);
        SigRef<ec_key_pair> pair;
        SignalError::check(curve_generate_key_pair(_ctx->get(), pair.out()), "generate pre-key");
        SigRef<session_pre_key> record;
        SignalError::check(session_pre_key_create(record.out(), id, pair.get()), "pre-key record");
        out.push_back({id, publicKeyText(ec_key_pair_get_public(pair.get()))});
        lent.push_back(record.get());
        records.push_back(std::move(record));
    }
    // The batch store is awaited before the ids go out in the payload.
    co_await preKeyStore->storePreKeysBatch(lent);
    co_return out;
}

QCoro::Task<Json> E2eeService::initAndBuildRegistrationPayload(QString deviceName) {
    auto token = _token();
    // One payload at a time: two at once would both pick the same next pre-key ids, or both create signed pre-key
    // 1, and the later write would void the keys of the earlier payload.
    CompleteOnExit mine;
    // This call becomes the one the next caller waits for, and it waits for the previous call. The
    // previous call's failure is ignored: it only orders the calls.
    auto before = std::exchange(_lastPayload, mine.done);
    if (before) {
        try {
            co_await before->future();
        } catch (...) {
        }
        _checkAlive(token);
    }

    co_await initStores(deviceName);
    _checkAlive(token);
    co_await _storesReady();
    _checkAlive(token);
    const auto signedPreKey = co_await _signedPreKeyOrGenerate();
    _checkAlive(token);
    const auto oneTimePreKeys = co_await _ensureOneTimePreKeys();
    _checkAlive(token);

    // The key pair is lent by the signed pre-key record, which stays alive until the payload is
    // built.
    ec_key_pair* signedPair = session_signed_pre_key_get_key_pair(signedPreKey.get());
    const QByteArray signature(reinterpret_cast<const char*>(session_signed_pre_key_get_signature(signedPreKey.get())),
                               qsizetype(session_signed_pre_key_get_signature_len(signedPreKey.get())));

    Json keys = Json::array();
    for (const auto& k : oneTimePreKeys) {
        Json entry = Json::object();
        entry["keyId"] = k.id;
        entry["publicKey"] = k.publicKey.toStdString();
        keys.push_back(std::move(entry));
    }
    Json payload = Json::object();
    payload["name"] = deviceName.toStdString();
    payload["platform"] = "windows";
    // Set by initStores above, so the optional holds a value here.
    payload["registrationId"] = *_registrationId;
    payload["identityKeyPublic"] =
        publicKeyText(ratchet_identity_key_pair_get_public(_identityKeyPair.get())).toStdString();
    payload["signedPreKeyId"] = session_signed_pre_key_get_id(signedPreKey.get());
    payload["signedPreKeyPublic"] = publicKeyText(ec_key_pair_get_public(signedPair)).toStdString();
    payload["signedPreKeySignature"] = base64Of(signature).toStdString();
    payload["oneTimePreKeys"] = std::move(keys);
    co_return payload;
}

// The first fetch failure is swallowed and retried once; a second failure propagates to every
// caller sharing this build.
QCoro::Task<> E2eeService::_buildSession(QString userId, QString deviceId) {
    auto token = _token();
    // A bundle that could not be fetched is asked for once more: without it that device misses the message.
    std::optional<Json> fetched;
    try {
        fetched = co_await _fetchBundle(userId, deviceId);
    } catch (const AppError&) {
    }
    _checkAlive(token);
    if (!fetched) {
        fetched = co_await _fetchBundle(userId, deviceId);
        _checkAlive(token);
    }
    const Json body = std::move(*fetched);
    co_await _storesReady();
    _checkAlive(token);
    const SignalAddress address = _addressFor(userId, deviceId);
    // The peer may have opened a session with us while the bundle was on its way; keep that one.
    if (sessionStore->containsSession(address.get())) co_return;
    // The device number comes from the address, which is always 1.
    auto bundle = key_bundle::read(body, address.deviceId(), _ctx->get());
    session_builder* raw = nullptr;
    SignalError::check(session_builder_create(&raw, _storeContext.get(), address.get(), _ctx->get()),
                       "session builder");
    Builder builder(raw);
    _clearCallbackFailures();
    // Verifies the signed pre-key's signature, asks whether the identity is trusted, stores session and identity.
    const int rc = session_builder_process_pre_key_bundle(builder.get(), bundle.get());
    _finish(rc, "build session");
}

// When no session exists, one is built first; the stores are then checked again because initStores
// or a wipe may have replaced them during the build.
QCoro::Task<OutgoingCipher> E2eeService::encryptForDevice(QString deviceId, QString userId, QByteArray plaintext) {
    auto token = _token();
    if (!_storesLoaded()) {
        co_await _storesReady();
        _checkAlive(token);
    }
    {
        const SignalAddress address = _addressFor(userId, deviceId);
        if (!sessionStore->containsSession(address.get())) {
            // One bundle fetch per address at a time: callers that overlap share it and its outcome.
            // Named, not a temporary in the co_await expression: g++ 12 destroys such temporaries twice.
            std::function<QCoro::Task<>()> build = [this, userId, deviceId]() {
                return _buildSession(userId, deviceId);
            };
            // Keyed by the address text, so overlapping sends to one device wait on the same
            // build.
            co_await _sessionBuilds[address.name()].run(std::move(build));
            _checkAlive(token);
            co_await _storesReady();
            _checkAlive(token);
        }
    }
    const SignalAddress address = _addressFor(userId, deviceId);
    session_cipher* raw = nullptr;
    SignalError::check(session_cipher_create(&raw, _storeContext.get(), address.get(), _ctx->get()), "session cipher");
    Cipher cipher(raw);
    SigRef<ciphertext_message> message;
    _clearCallbackFailures();
    const int rc = session_cipher_encrypt(cipher.get(), reinterpret_cast<const uint8_t*>(plaintext.constData()),
                                          size_t(plaintext.size()), message.out());
    _finish(rc, "encrypt");
    const signal_buffer* serialized = ciphertext_message_get_serialized(message.get());  // lent
    // Reports "prekey" when the library produced a pre-key message, which carries what the
    // recipient needs to set up the session; any other type is reported as "whisper".
    const bool preKey = ciphertext_message_get_type(message.get()) == CIPHERTEXT_PREKEY_TYPE;
    co_return OutgoingCipher{deviceId, preKey ? QStringLiteral("prekey") : QStringLiteral("whisper"),
                             base64Of(bytesOf(serialized))};
}

// Any messageType other than "prekey" is parsed as an ordinary signal message. Undecodable base64
// fails with AppError before the library runs.
QCoro::Task<QByteArray> E2eeService::decryptFromDevice(QString ciphertext, QString messageType, QString senderDeviceId,
                                                       QString senderUserId) {
    auto token = _token();
    if (!_storesLoaded()) {
        co_await _storesReady();
        _checkAlive(token);
    }
    const SignalAddress address = _addressFor(senderUserId, senderDeviceId);
    const auto bytes = codec::fromBase64(ciphertext.toLatin1());
    if (!bytes) throw AppError("ciphertext is not base64");
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->constData());
    const auto len = size_t(bytes->size());

    session_cipher* raw = nullptr;
    SignalError::check(session_cipher_create(&raw, _storeContext.get(), address.get(), _ctx->get()), "session cipher");
    Cipher cipher(raw);
    signal_buffer* out = nullptr;
    _clearCallbackFailures();
    int rc = 0;
    if (messageType == QLatin1String("prekey")) {
        SigRef<pre_key_signal_message> message;
        SignalError::check(pre_key_signal_message_deserialize(message.out(), data, len, _ctx->get()),
                           "pre-key message");
        // No decryption callback is passed.
        rc = session_cipher_decrypt_pre_key_signal_message(cipher.get(), message.get(), nullptr, &out);
    } else {
        SigRef<signal_message> message;
        SignalError::check(signal_message_deserialize(message.out(), data, len, _ctx->get()), "signal message");
        rc = session_cipher_decrypt_signal_message(cipher.get(), message.get(), nullptr, &out);
    }
    // Taken into an owner before _finish, so the plaintext buffer is freed even when _finish
    // throws.
    SigBuffer plaintext(out);
    _finish(rc, "decrypt");
    co_return bytesOf(plaintext.get());
}
