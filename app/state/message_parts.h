#pragma once
// Pieces that the message operations and the outbox share: reading the service's message fields, the cipher
// entries of a frame, and a budget that lets long encryption or decryption loops give the event loop a turn.

#include "core/codec.h"
#include "core/errors.h"
#include "core/json.h"
#include "crypto/e2ee_service.h"
#include "models/app_user.h"

#include <QDateTime>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace message_parts {

// Long loops of encryption or decryption give the event loop a turn once they have held it this long.
inline constexpr std::chrono::milliseconds kSliceBudget{4};

class Slicer {
public:
    QCoro::Task<> maybeYield() {
        if (std::chrono::steady_clock::now() - _start < kSliceBudget) co_return;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        _start = std::chrono::steady_clock::now();
    }

private:
    std::chrono::steady_clock::time_point _start = std::chrono::steady_clock::now();
};

inline QDateTime requireTime(const Json& obj, std::string_view key) {
    auto t = parseIsoDateTime(json::requireString(obj, key));
    if (!t) throw JsonError(std::string(key) + ": not a date and time");
    return *t;
}

inline QString requireUtf8(const QByteArray& bytes) {
    auto text = codec::fromUtf8(bytes);
    if (!text) throw AppError("message text is not UTF-8");
    return *text;
}

inline Json cipherEntry(const OutgoingCipher& cipher) {
    Json entry = Json::object();
    entry["recipientDeviceId"] = json::str(cipher.deviceId);
    entry["messageType"] = json::str(cipher.messageType);
    entry["ciphertext"] = json::str(cipher.ciphertext);
    return entry;
}

inline QString requireDeviceId(const Json& device) {
    return json::requireString(json::requireObject(device, "device"), "id");
}

inline const Json& requireDevices(const Json& body) {
    return json::requireArray(json::requireObject(body, "devices"), "devices");
}

}  // namespace message_parts
