#pragma once
// Reading one incoming gateway frame, apart from the connection: {"t": type, "d": data, "reqId": id}.

#include "core/json.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace gateway {

struct Frame {
    std::optional<QString> type;
    std::optional<QString> reqId;
    Json data;  // an empty object when "d" is absent or null
};

// None for text that is not a JSON object, whose "t" or "reqId" is present but not text, or whose "d" is present
// but neither an object nor null.
std::optional<Frame> readFrame(QByteArrayView text);

constexpr int kDefaultHeartbeatMs = 30000;
// A "HELLO" cannot make the client beat faster than once a second (a zero or negative period would send without
// pause) or slower than once in ten minutes.
constexpr int kMinHeartbeatMs = 1000;
constexpr int kMaxHeartbeatMs = 600000;

// The heartbeat period a "HELLO"'s data asks for, written as an integer or as a real ("30000.0"). Anything unusable
// (absent, mistyped, not finite, outside the bounds above) gives the default, so a bad "HELLO" can neither flood the
// service nor let the connection go silent, and the client still identifies.
int heartbeatIntervalOf(const Json& data);

}  // namespace gateway
