/*
 * Guards the capability functions behind a loaded flag. load runs once and derives the shared and
 * the receiving capabilities; until then canProduce, rtpCapabilities and both transport creators
 * fail with AppError. Transports come from the factory, which is given the direction and this
 * device, and then receive the caller's callback.
 */
#include "voice/sfu/device.h"

#include "core/errors.h"
#include "voice/sfu/rtp_capabilities.h"
#include "voice/sfu/web_rtc_transport.h"

namespace sfu {

Device::Device(webrtc::MediaEngine& engine, TransportFactory factory) : _engine(engine), _factory(std::move(factory)) {
    // An empty factory, which is the default argument, falls back to building WebRtcTransport; a
    // given factory is used as it is.
    if (!_factory)
        _factory = [](const Json& description, Direction direction,
                      const Device& device) -> std::shared_ptr<Transport> {
            return std::make_shared<WebRtcTransport>(description, direction, device);
        };
}

void Device::load(const Json& router) {
    if (_loaded) throw AppError("device already loaded");
    Json extended = sfu::extendedRtpCapabilities(router, nativeRtpCapabilities());
    _recv = recvRtpCapabilities(extended);
    _extended = std::move(extended);
    // The flag is set last: if the router's capabilities are rejected, nothing is stored and load
    // can be tried again.
    _loaded = true;
}

bool Device::canProduce(std::string_view kind) const {
    if (!_loaded) throw AppError("device not loaded");
    return sfu::canProduce(_extended, kind);
}

const Json& Device::rtpCapabilities() const {
    if (!_loaded) throw AppError("device not loaded");
    return _recv;
}

std::shared_ptr<Transport> Device::createSendTransport(const Json& description,
                                                       Transport::ProducerCallback producerCallback) {
    if (!_loaded) throw AppError("device not loaded");
    auto transport = _factory(description, Direction::Send, *this);
    transport->setProducerCallback(std::move(producerCallback));
    return transport;
}

std::shared_ptr<Transport> Device::createRecvTransport(const Json& description,
                                                       Transport::ConsumerCallback consumerCallback) {
    if (!_loaded) throw AppError("device not loaded");
    auto transport = _factory(description, Direction::Recv, *this);
    transport->setConsumerCallback(std::move(consumerCallback));
    return transport;
}

}  // namespace sfu
