/*
 * Turns one gateway text into a Frame, giving none instead of throwing on bad JSON or mistyped
 * fields, and picks the heartbeat period a HELLO's data asks for.
 */
#include "core/gateway_frame.h"

#include <cmath>

#include <algorithm>

namespace gateway {

std::optional<Frame> readFrame(QByteArrayView text) {
    try {
        Json frame = json::parse(text);
        if (!frame.is_object()) return std::nullopt;
        // optString throws JsonError when "t" or "reqId" is present but not text; the catch below
        // turns that into none, as for malformed text.
        Frame out{json::optString(frame, "t"), json::optString(frame, "reqId"), Json::object()};
        if (auto it = frame.find("d"); it != frame.end() && !it->is_null()) {
            if (!it->is_object()) return std::nullopt;
            out.data = std::move(*it);
        }
        return out;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

int heartbeatIntervalOf(const Json& data) {
    const auto it = data.find("heartbeatIntervalMs");
    if (it == data.end() || !it->is_number()) return kDefaultHeartbeatMs;
    const double ms = it->get<double>();
    if (!std::isfinite(ms) || ms < kMinHeartbeatMs || ms > kMaxHeartbeatMs) return kDefaultHeartbeatMs;
    return int(std::lround(ms));
}

}  // namespace gateway
