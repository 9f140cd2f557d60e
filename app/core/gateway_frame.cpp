#include "core/gateway_frame.h"

#include <algorithm>

namespace gateway {

std::optional<Frame> readFrame(QByteArrayView text) {
    try {
        Json frame = json::parse(text);
        if (!frame.is_object()) return std::nullopt;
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

std::optional<int> heartbeatIntervalOf(const Json& data) {
    try {
        const std::optional<std::int64_t> ms = json::optInt(data, "heartbeatIntervalMs");
        if (!ms) return kDefaultHeartbeatMs;
        return int(std::clamp<std::int64_t>(*ms, kMinHeartbeatMs, kMaxHeartbeatMs));
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

}  // namespace gateway
