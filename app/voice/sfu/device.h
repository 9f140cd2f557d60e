#pragma once
// The SFU client's device: loaded with the forwarding unit's RTP capabilities, it knows which codecs both sides
// share, what it can produce, the capabilities it receives with, and creates the transports.

#include "core/json.h"
#include "voice/sfu/transport.h"

#include <functional>
#include <memory>

namespace webrtc {
class MediaEngine;
}

namespace sfu {

class Device {
public:
    // Builds a transport from the service's description. The default builds WebRtcTransport on the engine.
    using TransportFactory =
        std::function<std::shared_ptr<Transport>(const Json& description, Direction direction, const Device& device)>;

    explicit Device(webrtc::MediaEngine& engine, TransportFactory factory = {});

    // Fails with AppError on malformed capabilities or a second load.
    void load(const Json& routerRtpCapabilities);
    bool loaded() const { return _loaded; }
    bool canProduce(std::string_view kind) const;
    // The device's own (receiving) capabilities, for the unit's consume.
    const Json& rtpCapabilities() const;
    // The codecs shared with the router, with both payload types.
    const Json& extendedRtpCapabilities() const { return _extended; }
    webrtc::MediaEngine& engine() const { return _engine; }

    // Both fail with AppError when the device is not loaded or the description is malformed.
    std::shared_ptr<Transport> createSendTransport(const Json& description,
                                                   Transport::ProducerCallback producerCallback = {});
    std::shared_ptr<Transport> createRecvTransport(const Json& description,
                                                   Transport::ConsumerCallback consumerCallback = {});

private:
    webrtc::MediaEngine& _engine;
    TransportFactory _factory;
    bool _loaded = false;
    Json _extended;
    Json _recv;
};

}  // namespace sfu
