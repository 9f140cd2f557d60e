#pragma once
// One media transport to the forwarding unit, sending or receiving. It raises "connect" when it first needs its
// DTLS connection and, on a sending transport, "produce" when a track needs a producer id; each event carries the
// completion ("callback") and failure ("errback") functions that its handler must call once.
//
// The base holds the events; WebRtcTransport does the media. Every call runs on the UI thread.

#include "core/json.h"
#include "voice/sfu/consumer.h"
#include "voice/sfu/producer.h"
#include "voice/webrtc/media_stream.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace sfu {

enum class Direction { Send, Recv };

struct ConnectEvent {
    Json dtlsParameters;
    std::function<void()> callback;
    std::function<void(const QString& error)> errback;
};

struct ProduceEvent {
    QString kind;
    Json rtpParameters;
    Json appData;
    std::function<void(const QString& producerId)> callback;
    std::function<void(const QString& error)> errback;
};

struct ProduceOptions {
    std::shared_ptr<webrtc::MediaStreamTrack> track;
    std::shared_ptr<webrtc::MediaStream> stream;
    // The source label the unit is told in the producer's app data ("mic").
    QString source;
};

struct ConsumeOptions {
    QString id;
    QString producerId;
    QString kind;  // "audio" or "video"
    Json rtpParameters;
    QString peerId;
};

class Transport : public std::enable_shared_from_this<Transport> {
public:
    using ConnectHandler = std::function<void(ConnectEvent)>;
    using ProduceHandler = std::function<void(ProduceEvent)>;
    using ProducerCallback = std::function<void(std::shared_ptr<Producer>)>;
    using ConsumerCallback = std::function<void(std::shared_ptr<Consumer>)>;

    Transport(QString id, Direction direction) : id_(std::move(id)), direction_(direction) {}
    virtual ~Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    const QString& id() const { return id_; }
    Direction direction() const { return direction_; }
    bool closed() const { return closed_; }

    // One handler per event; a later one replaces the earlier.
    void onConnect(ConnectHandler handler) { connectHandler_ = std::move(handler); }
    void onProduce(ProduceHandler handler) { produceHandler_ = std::move(handler); }
    void setProducerCallback(ProducerCallback cb) { producerCallback_ = std::move(cb); }
    void setConsumerCallback(ConsumerCallback cb) { consumerCallback_ = std::move(cb); }

    // Sends a track; completes with the producer once the unit has given its id. Sending transports only.
    virtual QCoro::Task<std::shared_ptr<Producer>> produce(ProduceOptions options) = 0;
    // Receives a remote producer. Receiving transports only.
    virtual QCoro::Task<std::shared_ptr<Consumer>> consume(ConsumeOptions options) = 0;
    // Stops playing one consumer for good (its producer was replaced); the rest of the transport goes on.
    virtual void closeConsumer(const QString& consumerId) { (void)consumerId; }
    // Ends all media of the transport. Idempotent.
    virtual void close() { closed_ = true; }
    // Receiving transports: silences (or restores) the playout of every consumer, those received so far and those
    // received later. What is received keeps arriving; only what is played is silent.
    virtual void setPlayoutMuted(bool muted) { playoutMuted_ = muted; }
    bool playoutMuted() const { return playoutMuted_; }

protected:
    // Raise the events and wait for their handler's verdict; fail with AppError on "errback", with no handler, or
    // when the transport closes meanwhile.
    QCoro::Task<> emitConnect(Json dtlsParameters);
    QCoro::Task<QString> emitProduce(QString kind, Json rtpParameters, Json appData);
    void reportProducer(const std::shared_ptr<Producer>& p) {
        if (producerCallback_) producerCallback_(p);
    }
    void reportConsumer(const std::shared_ptr<Consumer>& c) {
        if (consumerCallback_) consumerCallback_(c);
    }

private:
    QString id_;
    Direction direction_;
    bool closed_ = false;
    bool playoutMuted_ = false;
    ConnectHandler connectHandler_;
    ProduceHandler produceHandler_;
    ProducerCallback producerCallback_;
    ConsumerCallback consumerCallback_;
};

}  // namespace sfu
