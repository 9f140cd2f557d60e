#pragma once
// A transport whose media runs through one webrtcbin. Sending: each produced track becomes a send-only Opus
// section of our offer, answered with the unit's side built from the transport description. Receiving: each
// consumer becomes a section of the unit's offer that we answer; its audio is decoded and played by the engine.
// Negotiations of one transport run one at a time.

#include "core/async.h"
#include "voice/sfu/remote_sdp.h"
#include "voice/sfu/transport.h"

#include <memory>
#include <string>
#include <vector>

namespace webrtc {
class MediaEngine;
class WebRtcBin;
}  // namespace webrtc

namespace sfu {

class Device;

class WebRtcTransport : public Transport {
public:
    WebRtcTransport(const Json& description, Direction direction, const Device& device);
    ~WebRtcTransport() override;

    QCoro::Task<std::shared_ptr<Producer>> produce(ProduceOptions options) override;
    QCoro::Task<std::shared_ptr<Consumer>> consume(ConsumeOptions options) override;
    void closeConsumer(const QString& consumerId) override;
    void close() override;
    void setPlayoutMuted(bool muted) override;

    std::string iceConnectionState() const;
    // Whether its ICE agent refreshes consent with the unit.
    bool refreshesConsent() const;

    // What the streaming threads read of this transport (opaque outside it).
    struct Routes;

private:
    QCoro::Task<Completer<>> _waitTurn();
    QCoro::Task<> _ensureConnected(const std::string& localSdp);
    void _checkOpen() const;

    Json _extended;
    RemoteSdp _remote;
    std::shared_ptr<Routes> _routes;
    std::unique_ptr<webrtc::WebRtcBin> _bin;
    bool _connected = false;
    Completer<> _tail;
    std::vector<RemoteSdp::SendSection> _sendSections;
    std::vector<RemoteSdp::RecvSection> _recvSections;
};

}  // namespace sfu
