#pragma once
// The format of one value file of the encrypted store: magic "QSS1" | 12-byte nonce | ciphertext | 16-byte tag,
// AES-256-GCM under the 32-byte master key, with the magic and the entry's key name as associated data (a file
// copied under another key's name does not open).

#include <QByteArray>
#include <QString>

#include <optional>

namespace sealed_file {

constexpr int kKeyBytes = 32;

// `n` bytes from the system's random source; throws StorageError when it fails.
QByteArray randomBytes(int n);

// The file for `plain` under a fresh random nonce. Throws StorageError when the cipher or the random source fails,
// or when `masterKey` is not kKeyBytes long.
QByteArray seal(const QByteArray& masterKey, const QString& key, const QByteArray& plain);
// The plain bytes of `file`; none for a file that is damaged, of another format, another key name or another
// master key (or when `masterKey` is not kKeyBytes long).
std::optional<QByteArray> unseal(const QByteArray& masterKey, const QString& key, const QByteArray& file);

}  // namespace sealed_file
