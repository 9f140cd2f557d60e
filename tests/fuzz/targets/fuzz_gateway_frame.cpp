// One gateway frame of any shape as the gateway client reads it: either refused, or a frame whose data is an
// object; a "HELLO" always gives a heartbeat period within its bounds.
#include "core/gateway_frame.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<gateway::Frame> frame = gateway::readFrame(fuzz::bytes(data, size));
    if (!frame) return 0;
    fuzz::check(frame->data.is_object(), "frame data that is not an object");
    const int ms = gateway::heartbeatIntervalOf(frame->data);
    fuzz::check(ms >= gateway::kMinHeartbeatMs && ms <= gateway::kMaxHeartbeatMs, "heartbeat out of bounds");
    return 0;
}
