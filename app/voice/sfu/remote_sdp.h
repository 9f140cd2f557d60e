#pragma once
// The forwarding unit's side of a transport's session, written as SDP for the local WebRTC engine: the unit
// speaks no SDP, so its answer to what we send and its offer of what we receive are built from the transport
// description (ICE, candidates, DTLS) and the RTP parameters. Also reads what the transport needs back out of the
// engine's own descriptions.

#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sfu {

class RemoteSdp {
public:
    // One m-section we send on: its mid and the extended codec it carries.
    struct SendSection {
        std::string mid;
        Json codec;
    };
    // One m-section we receive on: the consumer's kind, RTP parameters and the stream it belongs to.
    struct RecvSection {
        std::string mid;
        std::string kind;
        Json rtpParameters;
        std::string trackId;
        std::string streamId;
    };

    // Reads "id", "iceParameters", "iceCandidates" and "dtlsParameters"; fails with AppError naming what is missing.
    explicit RemoteSdp(const Json& transportDescription);

    const std::string& transportId() const { return _id; }
    // The addresses of the unit's ICE candidates.
    std::vector<std::string> candidateAddresses() const;

    // The unit's answer to our offer of send-only sections: it receives each with its router payload type.
    std::string sendAnswer(const std::vector<SendSection>& sections);
    // The unit's offer of send-only sections that we receive.
    std::string recvOffer(const std::vector<RecvSection>& sections);

    // The DTLS parameters of a local description for the unit's "connect": our fingerprint and the role that
    // our a=setup gives us (an offer's actpass is answered passive by the unit, so we are the client).
    static Json localDtlsParameters(const std::string& localSdp);
    // The mid and CNAME of the section that sends `ssrc`.
    struct SsrcSection {
        std::string mid;
        std::string cname;
    };
    static std::optional<SsrcSection> sectionOfSsrc(const std::string& sdp, std::uint32_t ssrc);

private:
    std::string _sessionHeader(const std::vector<std::string>& mids);
    std::string _transportLines(const char* setup) const;

    std::string _id;
    Json _ice;
    Json _candidates;
    Json _dtls;
    int _version = 0;
};

}  // namespace sfu
