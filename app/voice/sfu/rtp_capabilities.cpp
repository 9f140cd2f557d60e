/*
 * Matches the engine's native codecs against a router's and reshapes the result for each
 * direction. extendedRtpCapabilities is the hub: each shared codec records both payload types and
 * both parameter sets. recvRtpCapabilities turns that into what the unit consumes with, and
 * sendCodec with sendRtpParameters turns it into what a producer announces. The helpers read
 * leniently and default missing or wrong-typed fields.
 */
#include "voice/sfu/rtp_capabilities.h"

#include "core/errors.h"

#include <algorithm>
#include <cctype>

namespace sfu {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string text(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only integer values count; a real or any other kind takes the fallback.
std::int64_t number(const Json& obj, const char* key, std::int64_t fallback) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

const Json& listAt(const Json& obj, const char* key) {
    // A static empty array lets callers iterate a missing or non-array key through a reference
    // that stays valid.
    static const Json empty = Json::array();
    auto it = obj.find(key);
    return it != obj.end() && it->is_array() ? *it : empty;
}

bool isRtx(const std::string& mime) {
    // It is called with a lowercased type, so "video/RTX" is caught too.
    return mime.size() >= 4 && mime.compare(mime.size() - 4, 4, "/rtx") == 0;
}

// Channels count only for audio; a missing value means one.
bool sameCodec(const Json& a, const Json& b) {
    // Names compare case-insensitively and clock rates exactly. Channels are compared only when
    // the local entry is audio, with a missing count taken as one, so a router Opus without
    // channels does not match the native two-channel one.
    if (lower(text(a, "mimeType")) != lower(text(b, "mimeType"))) return false;
    if (number(a, "clockRate", 0) != number(b, "clockRate", 0)) return false;
    if (text(a, "kind") == "audio" && number(a, "channels", 1) != number(b, "channels", 1)) return false;
    return true;
}

// Keeps the router's entry for each local and router pair with equal type and parameter; a pair
// repeated in either list is kept as often as it repeats.
Json feedbackBoth(const Json& local, const Json& remote) {
    Json out = Json::array();
    for (const Json& a : listAt(local, "rtcpFeedback"))
        for (const Json& b : listAt(remote, "rtcpFeedback"))
            if (a.is_object() && b.is_object() && text(a, "type") == text(b, "type") &&
                text(a, "parameter") == text(b, "parameter"))
                out.push_back(b);
    return out;
}

// Returns a copy of the object, or an empty one, so both parameter sets in an extended codec are
// always objects.
Json objectAt(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_object() ? *it : Json::object();
}

}  // namespace

Json nativeRtpCapabilities() {
    // One Opus entry, 48000 Hz stereo at payload type 111 with minptime and in-band FEC. It has no
    // header extensions, so the extension matching in extendedRtpCapabilities finds nothing
    // against this set.
    return Json{{"codecs", Json::array({Json{{"kind", "audio"},
                                             {"mimeType", "audio/opus"},
                                             {"clockRate", 48000},
                                             {"channels", 2},
                                             {"preferredPayloadType", 111},
                                             {"parameters", Json{{"minptime", 10}, {"useinbandfec", 1}}},
                                             {"rtcpFeedback", Json::array()}}})},
                {"headerExtensions", Json::array()}};
}

Json extendedRtpCapabilities(const Json& router, const Json& native) {
    if (!router.is_object()) throw AppError("rtpCapabilities must be an object");
    auto codecs = router.find("codecs");
    if (codecs == router.end() || !codecs->is_array()) throw AppError("rtpCapabilities has no codecs list");
    Json ext{{"codecs", Json::array()}, {"headerExtensions", Json::array()}};
    for (const Json& remote : *codecs) {
        if (!remote.is_object()) throw AppError("rtpCapabilities codec must be an object");
        // RTX entries are skipped before the payload type check, so they need not carry one.
        if (isRtx(lower(text(remote, "mimeType")))) continue;
        // Any other router codec without an integer preferredPayloadType fails the whole match,
        // even one that no local codec shares.
        if (!remote.contains("preferredPayloadType") || !remote["preferredPayloadType"].is_number_integer())
            throw AppError("rtpCapabilities codec without preferredPayloadType");
        for (const Json& local : listAt(native, "codecs")) {
            if (!sameCodec(local, remote)) continue;
            ext["codecs"].push_back(Json{{"kind", local["kind"]},
                                         {"mimeType", local["mimeType"]},
                                         {"clockRate", local["clockRate"]},
                                         {"channels", number(local, "channels", 1)},
                                         {"localPayloadType", local["preferredPayloadType"]},
                                         {"remotePayloadType", remote["preferredPayloadType"]},
                                         {"localParameters", objectAt(local, "parameters")},
                                         {"remoteParameters", objectAt(remote, "parameters")},
                                         {"rtcpFeedback", feedbackBoth(local, remote)}});
            // The first matching local codec is taken. The extended list keeps the router's order,
            // and sendCodec's first match follows that order.
            break;
        }
    }
    for (const Json& remote : listAt(router, "headerExtensions")) {
        if (!remote.is_object()) continue;
        for (const Json& local : listAt(native, "headerExtensions")) {
            if (text(local, "uri") != text(remote, "uri") || text(local, "kind") != text(remote, "kind")) continue;
            // The router states direction from its own side, so it is flipped: its recvonly is our
            // sendonly and the reverse. sendrecv stays, and a missing direction reads as sendrecv.
            std::string theirs = remote.contains("direction") ? text(remote, "direction") : "sendrecv";
            std::string mine = theirs == "recvonly" ? "sendonly" : theirs == "sendonly" ? "recvonly" : theirs;
            ext["headerExtensions"].push_back(Json{{"kind", remote["kind"]},
                                                   {"uri", remote["uri"]},
                                                   {"sendId", local["preferredId"]},
                                                   {"recvId", remote["preferredId"]},
                                                   {"direction", mine}});
        }
    }
    return ext;
}

Json recvRtpCapabilities(const Json& extended) {
    Json recv{{"codecs", Json::array()}, {"headerExtensions", Json::array()}};
    // The unit sends with its own payload types, so each codec is offered under remotePayloadType,
    // but with our parameters, the ones our receiver wants.
    for (const Json& c : listAt(extended, "codecs"))
        recv["codecs"].push_back(Json{{"kind", c["kind"]},
                                      {"mimeType", c["mimeType"]},
                                      {"preferredPayloadType", c["remotePayloadType"]},
                                      {"clockRate", c["clockRate"]},
                                      {"channels", c["channels"]},
                                      {"parameters", c["localParameters"]},
                                      {"rtcpFeedback", c["rtcpFeedback"]}});
    for (const Json& e : listAt(extended, "headerExtensions")) {
        std::string direction = text(e, "direction");
        // Only extensions we may receive (sendrecv or recvonly from our side) are offered, under
        // the router's id.
        if (direction != "sendrecv" && direction != "recvonly") continue;
        recv["headerExtensions"].push_back(Json{{"kind", e["kind"]},
                                                {"uri", e["uri"]},
                                                {"preferredId", e["recvId"]},
                                                {"preferredEncrypt", false},
                                                {"direction", direction}});
    }
    return recv;
}

const Json* sendCodec(const Json& extended, std::string_view kind) {
    // The first codec of the kind wins; the result points into `extended` and is valid only while
    // that JSON is alive and unchanged.
    for (const Json& c : listAt(extended, "codecs"))
        if (text(c, "kind") == kind) return &c;
    return nullptr;
}

bool canProduce(const Json& extended, std::string_view kind) {
    return sendCodec(extended, kind) != nullptr;
}

Json sendRtpParameters(const Json& codec, const std::string& mid, std::uint32_t ssrc, const std::string& cname) {
    // Uses our payload type and parameters, one encoding carrying `ssrc`, and reduced-size RTCP to
    // match the rtcp-rsize line of the SDP answer.
    return Json{{"mid", mid},
                {"codecs", Json::array({Json{{"mimeType", codec["mimeType"]},
                                             {"payloadType", codec["localPayloadType"]},
                                             {"clockRate", codec["clockRate"]},
                                             {"channels", codec["channels"]},
                                             {"parameters", codec["localParameters"]},
                                             {"rtcpFeedback", codec["rtcpFeedback"]}}})},
                {"headerExtensions", Json::array()},
                {"encodings", Json::array({Json{{"ssrc", ssrc}}})},
                {"rtcp", Json{{"cname", cname}, {"reducedSize", true}}}};
}

}  // namespace sfu
