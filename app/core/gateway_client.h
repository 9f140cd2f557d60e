#pragma once
// The client's one WebSocket connection to the service's gateway: answers "HELLO" with "IDENTIFY" and a periodic
// "HEARTBEAT", hands incoming events to the handlers registered for their type, pairs requests with replies by
// "reqId", and reconnects with a growing delay whenever the connection ends, until `close`.
//
// Frames written while no connection is open are dropped silently; nothing is queued or re-sent.
//
// A connection that goes silent is noticed by WebSocket pings: after one check interval without a byte from the
// service the client pings, and after a second one it gives the connection up (an attempt that has not opened by
// then too) and reconnects by its usual back-off. Frames of one read are handled in slices of a few milliseconds,
// with a turn of the event loop between slices.

#include "core/async.h"
#include "core/clock.h"
#include "core/gateway_frame.h"
#include "core/json.h"
#include "core/ordered.h"
#include "core/reconnect_backoff.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <qalmora/endpoints.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
class QWebSocket;

class GatewayClient : public QObject {
    Q_OBJECT
public:
    // Yields the token for "IDENTIFY" (an empty text when none is stored).
    using TokenProvider = std::function<QCoro::Task<QString>()>;
    // Awaited when the service refuses the token (close code 4003); the token refresh of the REST client.
    using AuthFailed = std::function<QCoro::Task<bool>()>;
    // Gets the frame's data object. A handler that throws ends the dispatch of that frame.
    using Handler = std::function<void(const Json& data)>;
    // Names one registration, for `off`.
    using HandlerId = std::uint64_t;

    static constexpr int kAuthRefusedCloseCode = 4003;
    // The intervals a HELLO may ask for; others give the default (see gateway_frame.h).
    static constexpr int kDefaultHeartbeatMs = gateway::kDefaultHeartbeatMs;
    static constexpr int kMinHeartbeatMs = gateway::kMinHeartbeatMs;
    static constexpr int kMaxHeartbeatMs = gateway::kMaxHeartbeatMs;
    static constexpr int kRequestTimeoutMs = 15000;
    // Silence checks on the open connection: one ping after one interval of silence, given up after two.
    static constexpr std::chrono::milliseconds kLivenessCheck{3000};
    // The longest stretch of frame handling before the event loop gets a turn.
    static constexpr std::chrono::milliseconds kSliceBudget{4};

    GatewayClient(TokenProvider tokenProvider, AuthFailed onAuthFailed,
                  QString url = QString::fromUtf8(endpoints::kGatewayUrl), Clock& clock = Clock::system(),
                  QObject* parent = nullptr);
    ~GatewayClient() override;

    // Opens a new connection (replacing any current one) and returns at once.
    void connect();
    // Ends the connection for good, until the next `connect`. Handlers and pending requests stay.
    void close();
    // Handlers stay registered until `off` (or for the client's life) and run in registration order.
    HandlerId on(const QString& type, Handler handler);
    // Removes one registration; a frame being dispatched no longer reaches it. Unknown ids are ignored.
    void off(HandlerId id);
    int handlerCount(const QString& type) const;
    // Sends {"t": type, "d": data}.
    void send(const QString& type, Json data);
    // Sends {"t": type, "d": data, "reqId": id} and gives the reply's data object; fails with TimeoutError after
    // 15 s without a reply.
    QCoro::Task<Json> request(QString type, Json data);

    // Handles `text` as one frame that arrived on the connection: every text message of the connection goes
    // through here, and a harness without a service hands frames in the same way.
    void receive(const QString& text);

    // Read-only views for the owner and for tests.
    int backoff() const { return int(_backoff.nextWait().count()); }
    std::int64_t currentGeneration() const { return _generation; }
    bool isClosedByUser() const { return _closedByUser; }
    bool reconnectPending() const;
    bool heartbeatRunning() const;
    int pendingRequestCount() const { return int(_pendingRequests.size()); }
    bool isOpen() const;
    // The service said "READY" on the current connection and the connection has not been lost since; false while
    // connecting, waiting to reconnect and after `close`. Sends made while false go nowhere.
    bool isConnected() const { return _connected; }
    // The clock its time-outs run on.
    Clock& clock() const { return _clock; }
    // The real-time interval of the silence checks; shorter in tests.
    void setLivenessCheck(std::chrono::milliseconds interval);
    // Silent check intervals counted on the current connection since the service was last heard.
    int silentChecks() const { return _silentChecks; }
    // The most frames handled in one slice, between two turns of the event loop, since the client was made.
    int longestSlice() const { return _longestSlice; }

    const QString url;
    const QString clientVersion = QString::fromUtf8(endpoints::kClientVersion);

Q_SIGNALS:
    // One per "READY"; nothing in the client listens to it.
    void readyEvents();
    // `isConnected` changed.
    void connectedChanged(bool connected);

private:
    void _send(const Json& frame);
    QCoro::Task<> _onMessage(QString text);
    QCoro::Task<> _onDone(std::int64_t gen, int closeCode);
    QString _nextRequestId();
    void _setConnected(bool connected);
    void _checkLiveness();
    void _queueIncoming(std::int64_t gen, const QString& text);
    // A connection's end goes behind the frames that came before it.
    void _queueEnd(std::int64_t gen, int closeCode);
    void _pump();

    TokenProvider _tokenProvider;
    AuthFailed _onAuthFailed;
    Clock& _clock;
    QWebSocket* _channel = nullptr;
    std::unique_ptr<Timer> _heartbeatTimer;
    ReconnectBackoff _backoff;
    bool _closedByUser = false;
    std::int64_t _generation = 0;
    struct Registration {
        HandlerId id;
        Handler handler;
    };
    bool _registered(const QString& type, HandlerId id) const;
    OrderedMap<QString, std::vector<Registration>> _handlers;
    HandlerId _lastHandlerId = 0;
    OrderedMap<QString, Completer<Json>> _pendingRequests;
    // Ids are strictly increasing, also for requests made within one microsecond.
    std::int64_t _lastRequestId = 0;
    bool _connected = false;
    // Real time, like the socket whose silence it measures.
    QTimer* _livenessTimer = nullptr;
    bool _heardSinceCheck = false;
    int _silentChecks = 0;
    // Frames that arrived and wait for their slice, with the generation of the connection they came on; an entry
    // without text is that connection's end.
    struct Incoming {
        std::int64_t gen;
        std::optional<QString> text;
        int closeCode = 0;
    };
    std::deque<Incoming> _incoming;
    bool _sliceOpen = false;
    QElapsedTimer _sliceClock;
    int _sliceFrames = 0;
    int _longestSlice = 0;
};
