#include "core/gateway_client.h"

#include "core/api_types.h"
#include "core/gateway_frame.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <utility>

GatewayClient::GatewayClient(TokenProvider tokenProvider, AuthFailed onAuthFailed, QString url, Clock& clock,
                             QObject* parent)
    : QObject(parent),
      url(std::move(url)),
      _tokenProvider(std::move(tokenProvider)),
      _onAuthFailed(std::move(onAuthFailed)),
      _clock(clock),
      _heartbeatTimer(clock.createTimer()),
      _backoff(clock),
      _livenessTimer(new QTimer(this)) {
    _livenessTimer->setInterval(kLivenessCheck);
    QObject::connect(_livenessTimer, &QTimer::timeout, this, [this] { _checkLiveness(); });
}

GatewayClient::~GatewayClient() {
    _heartbeatTimer->stop();
    _backoff.cancel();
    _livenessTimer->stop();
    if (_channel) {
        // No end report may reach a client that is going away.
        QObject::disconnect(_channel, nullptr, this, nullptr);
        _channel->abort();
        _channel->deleteLater();
        _channel = nullptr;
    }
    // Nothing can answer a pending request any more: its caller gets a failure instead of waiting forever, and the
    // waits of requests that timed out earlier end with it.
    auto pending = std::move(_pendingRequests);
    _pendingRequests.clear();
    for (auto& entry : pending) {
        Completer<Json> reply = entry.second;
        reply.fail(NetworkError("gateway client gone"));
    }
}

bool GatewayClient::reconnectPending() const {
    return _backoff.pending();
}
bool GatewayClient::heartbeatRunning() const {
    return _heartbeatTimer->isActive();
}
bool GatewayClient::isOpen() const {
    return _channel && _channel->state() == QAbstractSocket::ConnectedState;
}

void GatewayClient::setLivenessCheck(std::chrono::milliseconds interval) {
    _livenessTimer->setInterval(interval);
}

void GatewayClient::_setConnected(bool connected) {
    if (_connected == connected) return;
    _connected = connected;
    Q_EMIT connectedChanged(connected);
}

void GatewayClient::connect() {
    _closedByUser = false;
    _backoff.cancel();
    _setConnected(false);
    if (_channel) {
        // The socket may report its end from inside close(), while the generation is still its own; it is
        // detached first so that end cannot schedule a reconnect.
        QObject::disconnect(_channel, nullptr, this, nullptr);
        _channel->close();
        _channel->deleteLater();
        _channel = nullptr;
    }
    const std::int64_t gen = ++_generation;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    _channel = socket;
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, gen](const QString& text) { _queueIncoming(gen, text); });
    QObject::connect(socket, &QWebSocket::connected, this, [this] { _heardSinceCheck = true; });
    QObject::connect(socket, &QWebSocket::pong, this, [this] { _heardSinceCheck = true; });
    _heardSinceCheck = false;
    _silentChecks = 0;
    _livenessTimer->start();
    // A connection reports at most one error and one end: the socket layer may raise several errors for one
    // failed handshake, and each report advances the back-off.
    auto errorReported = std::make_shared<bool>(false);
    auto endReported = std::make_shared<bool>(false);
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, gen, socket, errorReported](QAbstractSocket::SocketError) {
                         if (std::exchange(*errorReported, true)) return;
                         _queueEnd(gen, socket->closeCode());
                     });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, gen, socket, endReported] {
        if (std::exchange(*endReported, true)) return;
        _queueEnd(gen, socket->closeCode());
    });
    socket->open(QUrl(url));
}

void GatewayClient::close() {
    _closedByUser = true;
    ++_generation;
    _backoff.cancel();
    _heartbeatTimer->stop();
    _livenessTimer->stop();
    _setConnected(false);
    if (_channel) _channel->close();
}

GatewayClient::HandlerId GatewayClient::on(const QString& type, Handler handler) {
    const HandlerId id = ++_lastHandlerId;
    _handlers[type].push_back(Registration{id, std::move(handler)});
    return id;
}

void GatewayClient::off(HandlerId id) {
    for (auto entry = _handlers.begin(); entry != _handlers.end(); ++entry) {
        auto& list = entry.value();
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->id != id) continue;
            list.erase(it);
            return;
        }
    }
}

int GatewayClient::handlerCount(const QString& type) const {
    auto it = _handlers.find(type);
    return it == _handlers.end() ? 0 : int(it->second.size());
}

bool GatewayClient::_registered(const QString& type, HandlerId id) const {
    auto it = _handlers.find(type);
    if (it == _handlers.end()) return false;
    for (const Registration& r : it->second)
        if (r.id == id) return true;
    return false;
}

void GatewayClient::send(const QString& type, Json data) {
    Json frame = Json::object();
    frame["t"] = json::str(type);
    frame["d"] = std::move(data);
    _send(frame);
}

QString GatewayClient::_nextRequestId() {
    _lastRequestId = std::max(_clock.nowMicros(), _lastRequestId + 1);
    return QString::number(_lastRequestId);
}

QCoro::Task<Json> GatewayClient::request(QString type, Json data) {
    const QString id = _nextRequestId();
    Completer<Json> reply;
    _pendingRequests[id] = reply;
    Json frame = Json::object();
    frame["t"] = json::str(type);
    frame["d"] = std::move(data);
    frame["reqId"] = json::str(id);
    _send(frame);
    // The entry stays after a time-out: a late reply still removes it.
    co_return co_await withTimeout(reply.future(), std::chrono::milliseconds(kRequestTimeoutMs), _clock);
}

void GatewayClient::_send(const Json& frame) {
    if (!isOpen()) return;
    _channel->sendTextMessage(QString::fromUtf8(json::serialize(frame)));
}

void GatewayClient::receive(const QString& text) {
    detach(_onMessage(text));
}

// Runs every check interval while a connection exists. Anything heard from the service (a frame, a pong, the
// opening itself) clears the count; one silent interval sends a ping, a second one ends the connection as lost.
void GatewayClient::_checkLiveness() {
    if (!_channel) {
        _livenessTimer->stop();
        return;
    }
    if (std::exchange(_heardSinceCheck, false)) {
        _silentChecks = 0;
        return;
    }
    ++_silentChecks;
    if (_silentChecks == 1) {
        if (isOpen()) _channel->ping();
        return;
    }
    // The socket's own reports of this end would come late or never (a stalled peer sends no close): the client
    // reports it once itself and no longer listens to that socket.
    _livenessTimer->stop();
    const std::int64_t gen = _generation;
    const int code = _channel->closeCode();
    QObject::disconnect(_channel, nullptr, this, nullptr);
    _channel->abort();
    _queueEnd(gen, code);
}

void GatewayClient::_queueIncoming(std::int64_t gen, const QString& text) {
    _heardSinceCheck = true;
    _incoming.push_back(Incoming{gen, text});
    _pump();
}

void GatewayClient::_queueEnd(std::int64_t gen, int closeCode) {
    _incoming.push_back(Incoming{gen, std::nullopt, closeCode});
    _pump();
}

// Frames are handled in arrival order as they come, until the current slice has used its budget; the rest waits for
// the next turn of the event loop, which opens the next slice. A slice lasts from its first frame to the next turn
// of the loop, so a quiet connection handles each frame at once. Frames of a connection that was replaced or closed
// meanwhile are dropped.
void GatewayClient::_pump() {
    if (!_sliceOpen) {
        _sliceOpen = true;
        _sliceClock.start();
        _sliceFrames = 0;
        QTimer::singleShot(0, this, [this] {
            _sliceOpen = false;
            if (!_incoming.empty()) _pump();
        });
    }
    QPointer self(this);
    const auto budgetNs = std::chrono::nanoseconds(kSliceBudget).count();
    while (!_incoming.empty() && _sliceClock.nsecsElapsed() < budgetNs) {
        Incoming next = std::move(_incoming.front());
        _incoming.pop_front();
        if (next.gen != _generation) continue;
        _longestSlice = std::max(_longestSlice, ++_sliceFrames);
        if (!next.text) {
            detach(_onDone(next.gen, next.closeCode));
        } else {
            receive(*next.text);
        }
        if (!self) return;
    }
}

QCoro::Task<> GatewayClient::_onMessage(QString text) {
    const QByteArray bytes = text.toUtf8();
    std::optional<gateway::Frame> frame = gateway::readFrame(bytes);
    if (!frame) co_return;
    const std::optional<QString>& type = frame->type;
    const std::optional<QString>& reqId = frame->reqId;

    if (type == u"HELLO") {
        const int interval = gateway::heartbeatIntervalOf(frame->data);
        _heartbeatTimer->stop();
        _heartbeatTimer->start(std::chrono::milliseconds(interval), true, [this] {
            Json beat = Json::object();
            beat["t"] = "HEARTBEAT";
            _send(beat);
        });
        QPointer self(this);
        QString token;
        try {
            token = co_await _tokenProvider();
        } catch (...) {
            co_return;
        }
        if (!self) co_return;
        Json identify = Json::object();
        identify["t"] = "IDENTIFY";
        identify["d"] = Json::object();
        identify["d"]["token"] = json::str(token);
        identify["d"]["clientVersion"] = json::str(clientVersion);
        _send(identify);
        co_return;
    }

    if (type == u"READY") {
        _backoff.accepted();
        _setConnected(true);
        Q_EMIT readyEvents();
    }

    if (reqId) {
        if (auto it = _pendingRequests.find(*reqId); it != _pendingRequests.end()) {
            Completer<Json> reply = it->second;
            _pendingRequests.erase(it);
            reply.complete(frame->data);
            co_return;
        }
    }

    if (!type) co_return;
    auto it = _handlers.find(*type);
    if (it == _handlers.end()) co_return;
    // A handler may register more handlers while it runs; this frame goes to those registered before it came, and
    // not to those removed meanwhile.
    const std::vector<Registration> targets = it->second;
    const QString frameType = *type;
    const Json& data = frame->data;
    try {
        for (const Registration& r : targets)
            if (_registered(frameType, r.id)) r.handler(data);
    } catch (...) {
        // A failing handler ends this frame's dispatch, never the connection.
    }
}

QCoro::Task<> GatewayClient::_onDone(std::int64_t gen, int closeCode) {
    if (gen != _generation) co_return;
    _heartbeatTimer->stop();
    _livenessTimer->stop();
    _setConnected(false);
    if (_closedByUser) co_return;
    if (closeCode == kAuthRefusedCloseCode) {
        QPointer self(this);
        try {
            co_await _onAuthFailed();
        } catch (...) {
        }
        if (!self) co_return;
    }
    if (gen != _generation) co_return;
    _backoff.lost([this] { connect(); });
}
