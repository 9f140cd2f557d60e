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
    // The connection to the unit as the transport's ICE and DTLS layers see it: "new", "connecting", "connected",
    // "disconnected" (no word from the unit for a while; it may come back), "failed" or "closed" (the unit ended
    // it). Never raised for the transport's own `close`.
    using ConnectionStateHandler = std::function<void(const QString& state)>;

    Transport(QString id, Direction direction) : _id(std::move(id)), _direction(direction) {}
    virtual ~Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    const QString& id() const { return _id; }
    Direction direction() const { return _direction; }
    bool closed() const { return _closed; }

    // One handler per event; a later one replaces the earlier.
    void onConnect(ConnectHandler handler) { _connectHandler = std::move(handler); }
    void onProduce(ProduceHandler handler) { _produceHandler = std::move(handler); }
    void setProducerCallback(ProducerCallback cb) { _producerCallback = std::move(cb); }
    void setConsumerCallback(ConsumerCallback cb) { _consumerCallback = std::move(cb); }
    void onConnectionStateChange(ConnectionStateHandler handler) { _connectionStateHandler = std::move(handler); }
    const QString& connectionState() const { return _connectionState; }

    // Sends a track; completes with the producer once the unit has given its id. Sending transports only.
    virtual QCoro::Task<std::shared_ptr<Producer>> produce(ProduceOptions options) = 0;
    // Receives a remote producer. Receiving transports only.
    virtual QCoro::Task<std::shared_ptr<Consumer>> consume(ConsumeOptions options) = 0;
    // Stops playing one consumer for good (its producer was replaced); the rest of the transport goes on.
    virtual void closeConsumer(const QString& consumerId) { (void)consumerId; }
    // Ends all media of the transport. Idempotent.
    virtual void close() { _closed = true; }
    // Receiving transports: silences (or restores) the playout of every consumer, those received so far and those
    // received later. What is received keeps arriving; only what is played is silent.
    virtual void setPlayoutMuted(bool muted) { _playoutMuted = muted; }
    bool playoutMuted() const { return _playoutMuted; }

protected:
    // Raise the events and wait for their handler's verdict; fail with AppError on "errback", with no handler, or
    // when the transport closes meanwhile.
    QCoro::Task<> emitConnect(Json dtlsParameters);
    QCoro::Task<QString> emitProduce(QString kind, Json rtpParameters, Json appData);
    void reportProducer(const std::shared_ptr<Producer>& p) {
        if (_producerCallback) _producerCallback(p);
    }
    void reportConsumer(const std::shared_ptr<Consumer>& c) {
        if (_consumerCallback) _consumerCallback(c);
    }
    // Records the state and tells the handler when it changed (and the transport is still open).
    void reportConnectionState(const QString& state);

private:
    QString _id;
    Direction _direction;
    bool _closed = false;
    bool _playoutMuted = false;
    ConnectHandler _connectHandler;
    ProduceHandler _produceHandler;
    ProducerCallback _producerCallback;
    ConsumerCallback _consumerCallback;
    ConnectionStateHandler _connectionStateHandler;
    QString _connectionState = QStringLiteral("new");
};

}  // namespace sfu
