#pragma once
// Entry keys and value coding shared by the four persistent stores: values are base64 texts of the library's
// serialised records and keys.

#include "core/codec.h"
#include "core/errors.h"

extern "C" {
#include <signal_protocol.h>
}

#include <QByteArray>
#include <QString>

namespace store_entries {

// kind + ":" + address name + ":" + device number, e.g. session:u1::d7:1.
inline QString addressKey(const char* kind, const signal_protocol_address* a) {
    return QString::fromLatin1(kind) + u':' + QString::fromUtf8(a->name, qsizetype(a->name_len)) + u':' +
           QString::number(a->device_id);
}

inline QString encode(const uint8_t* data, size_t len) {
    return QString::fromLatin1(codec::toBase64(QByteArrayView(data, qsizetype(len))));
}
inline QString encode(const QByteArray& bytes) {
    return QString::fromLatin1(codec::toBase64(bytes));
}

inline QByteArray decode(const QString& entryKey, const QString& value) {
    auto bytes = codec::fromBase64(value.toLatin1());
    if (!bytes) throw StorageError(entryKey + ": stored value is not base64");
    return *bytes;
}

// Hands a copy of `bytes` to the library, which frees it.
inline int handOver(signal_buffer** out, const QByteArray& bytes) {
    *out = signal_buffer_create(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return *out ? 0 : SG_ERR_NOMEM;
}

}  // namespace store_entries
