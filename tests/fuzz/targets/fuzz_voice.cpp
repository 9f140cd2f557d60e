// The voice layer's readers of what the forwarding unit and the local engine hand over: the router's RTP
// capabilities, a transport's description (and the SDP built from it), and the engine's own SDP. The first byte
// picks the reader. Each either works or fails with AppError; nothing else may escape.
#include "core/errors.h"
#include "core/json.h"
#include "fuzz_input.h"
#include "voice/sfu/remote_sdp.h"
#include "voice/sfu/rtp_capabilities.h"

#include <string>

namespace {

void routerCapabilities(const Json& router) {
    const Json extended = sfu::extendedRtpCapabilities(router, sfu::nativeRtpCapabilities());
    (void)sfu::recvRtpCapabilities(extended);
    for (const char* kind : {"audio", "video"}) {
        (void)sfu::canProduce(extended, kind);
        if (const Json* codec = sfu::sendCodec(extended, kind)) (void)sfu::sendRtpParameters(*codec, "0", 1234, "c");
    }
}

void transport(const Json& description) {
    sfu::RemoteSdp sdp(description);
    (void)sdp.candidateAddresses();
    // A transport's description may carry the sections to build as well: "send" codecs and "recv" parameters.
    std::vector<sfu::RemoteSdp::SendSection> send;
    std::vector<sfu::RemoteSdp::RecvSection> recv;
    if (description.is_object()) {
        if (const Json* codecs = json::optArray(description, "send")) {
            int mid = 0;
            for (const Json& codec : *codecs) send.push_back({std::to_string(mid++), codec});
        }
        if (const Json* params = json::optArray(description, "recv")) {
            int mid = 0;
            for (const Json& p : *params) recv.push_back({std::to_string(mid++), "audio", p, "t", "s"});
        }
    }
    (void)sdp.sendAnswer(send);
    (void)sdp.recvOffer(recv);
}

void localSdp(const std::string& text, std::uint32_t ssrc) {
    (void)sfu::RemoteSdp::localDtlsParameters(text);
    (void)sfu::RemoteSdp::sectionOfSsrc(text, ssrc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::uint8_t mode = data[0] % 3;
    const std::uint32_t ssrc =
        std::uint32_t(data[1]) << 24 | std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 8 | data[4];
    const QByteArrayView rest = fuzz::bytes(data + 5, size - 5);
    try {
        if (mode == 2) {
            localSdp(std::string(rest.data(), std::size_t(rest.size())), ssrc);
            return 0;
        }
        const Json value = json::parse(rest);
        if (mode == 0)
            routerCapabilities(value);
        else
            transport(value);
    } catch (const AppError&) {
    }
    return 0;
}
