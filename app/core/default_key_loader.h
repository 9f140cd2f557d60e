#pragma once
// Which master key the installation's secure store uses. The development switches live in the `release = false`
// instantiation only: a release build instantiates the other one, so no key file is read, whatever its environment
// says, and no keychain failure points to one.

#include "core/encrypted_file_store.h"
#include "core/keychain_error.h"

#include <QString>

namespace default_key {

inline const QString kKeychainService = QStringLiteral("com.qalmora.QALMORA");
inline const QString kKeychainEntry = QStringLiteral("secure_store_master_key");

// A development machine often has no keychain: the failure says how to run without one.
template <bool release>
QCoro::Task<EncryptedFileStore::MasterKey> withDevelopmentHint(EncryptedFileStore::KeyLoader load) {
    static_assert(!release);
    try {
        co_return co_await load();
    } catch (const KeychainUnavailable& e) {
        throw KeychainUnavailable(e.message() + QStringLiteral(". For development without a keychain, set "
                                                               "QALMORA_DEV_KEY_FILE to a key file."));
    }
}

template <bool release>
EncryptedFileStore::KeyLoader loaderFor() {
    EncryptedFileStore::KeyLoader keychain = EncryptedFileStore::keychainKey(kKeychainService, kKeychainEntry);
    if constexpr (release) {
        return keychain;
    } else {
        const QString devKey = qEnvironmentVariable("QALMORA_DEV_KEY_FILE");
        if (!devKey.isEmpty()) return EncryptedFileStore::devKeyFile(devKey);
        return [keychain] { return withDevelopmentHint<release>(keychain); };
    }
}

}  // namespace default_key
