#pragma once
// Every key the client keeps on disk, spelled once: the secure store's entries and the preferences file's.

#include <QString>

namespace storage_keys {
// The secure store.
inline const QString accessToken = QStringLiteral("access_token");
inline const QString refreshToken = QStringLiteral("refresh_token");
inline const QString currentUser = QStringLiteral("current_user");
inline const QString deviceId = QStringLiteral("device_id");
inline const QString signalIdentity = QStringLiteral("signal_identity");
inline const QString signalKvIdentityStore = QStringLiteral("signal_kv_identity_store");
inline const QString signalKvPrekeyStore = QStringLiteral("signal_kv_prekey_store");
inline const QString signalKvSignedPrekeyStore = QStringLiteral("signal_kv_signed_prekey_store");
inline const QString signalKvSessionStore = QStringLiteral("signal_kv_session_store");
inline const QString applockPinSalt = QStringLiteral("applock_pin_salt");
inline const QString applockPinHash = QStringLiteral("applock_pin_hash");
}  // namespace storage_keys

namespace preference_keys {
// The theme's tokens in their JSON form.
inline const QString activeTheme = QStringLiteral("active_theme");
// The language the user chose; absent to follow the system's.
inline const QString localeCode = QStringLiteral("locale_code");
// The unsent drafts, by conversation.
inline const QString drafts = QStringLiteral("drafts");
// The microphone the user chose; absent for the default.
inline const QString preferredMicDeviceId = QStringLiteral("preferred_mic_device_id");
}  // namespace preference_keys
