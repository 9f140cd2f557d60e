#include "voice/sfu/device.h"

#include "core/errors.h"
#include "voice/sfu/rtp_capabilities.h"
#include "voice/sfu/web_rtc_transport.h"

namespace sfu {

Device::Device(webrtc::MediaEngine& engine, TransportFactory factory) : engine_(engine), factory_(std::move(factory)) {
    if (!factory_)
        factory_ = [](const Json& description, Direction direction,
                      const Device& device) -> std::shared_ptr<Transport> {
            return std::make_shared<WebRtcTransport>(description, direction, device);
        };
}

void Device::load(const Json& router) {
    if (loaded_) throw AppError("device already loaded");
    Json extended = sfu::extendedRtpCapabilities(router, nativeRtpCapabilities());
    recv_ = recvRtpCapabilities(extended);
    extended_ = std::move(extended);
    loaded_ = true;
}

bool Device::canProduce(std::string_view kind) const {
    if (!loaded_) throw AppError("device not loaded");
    return sfu::canProduce(extended_, kind);
}

const Json& Device::rtpCapabilities() const {
    if (!loaded_) throw AppError("device not loaded");
    return recv_;
}

std::shared_ptr<Transport> Device::createSendTransport(const Json& description,
                                                       Transport::ProducerCallback producerCallback) {
    if (!loaded_) throw AppError("device not loaded");
    auto transport = factory_(description, Direction::Send, *this);
    transport->setProducerCallback(std::move(producerCallback));
    return transport;
}

std::shared_ptr<Transport> Device::createRecvTransport(const Json& description,
                                                       Transport::ConsumerCallback consumerCallback) {
    if (!loaded_) throw AppError("device not loaded");
    auto transport = factory_(description, Direction::Recv, *this);
    transport->setConsumerCallback(std::move(consumerCallback));
    return transport;
}

}  // namespace sfu
