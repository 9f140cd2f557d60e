#pragma once
// RTP capability matching in the forwarding unit's model, as plain functions on JSON: what this engine can send and
// receive, the codecs it shares with a router, the capabilities it hands to the unit for consuming, and the RTP
// parameters of a producer.

#include "core/json.h"

#include <cstdint>
#include <string>

namespace sfu {

// What the engine's Opus sender and receiver handle. Header extensions are left out: the unit routes by SSRC,
// which every stream carries.
Json nativeRtpCapabilities();

// The codecs and header extensions that both sides support, each with the local and the router's payload type (or
// id) and parameters. RTX entries are skipped. Fails with AppError when `router` is not an object with a "codecs" list.
Json extendedRtpCapabilities(const Json& router, const Json& native);

// The capabilities this device receives with, for the unit's consume: the shared codecs under the router's payload
// types with the local parameters, and the header extensions it may send towards us.
Json recvRtpCapabilities(const Json& extended);

bool canProduce(const Json& extended, std::string_view kind);

// The first shared codec of `kind`, or nullptr.
const Json* sendCodec(const Json& extended, std::string_view kind);

// A producer's RTP parameters for one extended codec sent with `ssrc` in the section `mid`.
Json sendRtpParameters(const Json& codec, const std::string& mid, std::uint32_t ssrc, const std::string& cname);

}  // namespace sfu
