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
      tokenProvider(std::move(tokenProvider)),
      onAuthFailed(std::move(onAuthFailed)),
      clock_(clock),
      heartbeatTimer(clock.createTimer()),
      reconnectTimer(clock.createTimer()),
      livenessTimer_(new QTimer(this)) {
    livenessTimer_->setInterval(kLivenessCheck);
    QObject::connect(livenessTimer_, &QTimer::timeout, this, [this] { checkLiveness(); });
}

GatewayClient::~GatewayClient() {
    heartbeatTimer->stop();
    reconnectTimer->stop();
    livenessTimer_->stop();
    if (channel) {
        // No end report may reach a client that is going away.
        QObject::disconnect(channel, nullptr, this, nullptr);
        channel->abort();
        channel->deleteLater();
        channel = nullptr;
    }
    // Nothing can answer a pending request any more: its caller gets a failure instead of waiting forever, and the
    // waits of requests that timed out earlier end with it.
    auto pending = std::move(pendingRequests);
    pendingRequests.clear();
    for (auto& entry : pending) {
        Completer<Json> reply = entry.second;
        reply.fail(NetworkError("gateway client gone"));
    }
}

bool GatewayClient::reconnectPending() const {
    return reconnectTimer->isActive();
}
bool GatewayClient::heartbeatRunning() const {
    return heartbeatTimer->isActive();
}
bool GatewayClient::isOpen() const {
    return channel && channel->state() == QAbstractSocket::ConnectedState;
}

void GatewayClient::setLivenessCheck(std::chrono::milliseconds interval) {
    livenessTimer_->setInterval(interval);
}

void GatewayClient::setConnected(bool connected) {
    if (connected_ == connected) return;
    connected_ = connected;
    Q_EMIT connectedChanged(connected);
}

void GatewayClient::connect() {
    closedByUser = false;
    reconnectTimer->stop();
    setConnected(false);
    if (channel) {
        // The socket may report its end from inside close(), while the generation is still its own; it is
        // detached first so that end cannot schedule a reconnect.
        QObject::disconnect(channel, nullptr, this, nullptr);
        channel->close();
        channel->deleteLater();
        channel = nullptr;
    }
    const std::int64_t gen = ++generation;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    channel = socket;
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, gen](const QString& text) { queueIncoming(gen, text); });
    QObject::connect(socket, &QWebSocket::connected, this, [this] { heardSinceCheck_ = true; });
    QObject::connect(socket, &QWebSocket::pong, this, [this] { heardSinceCheck_ = true; });
    heardSinceCheck_ = false;
    silentChecks_ = 0;
    livenessTimer_->start();
    // A connection reports at most one error and one end: the socket layer may raise several errors for one
    // failed handshake, and each report advances the back-off.
    auto errorReported = std::make_shared<bool>(false);
    auto endReported = std::make_shared<bool>(false);
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, gen, socket, errorReported](QAbstractSocket::SocketError) {
                         if (std::exchange(*errorReported, true)) return;
                         queueEnd(gen, socket->closeCode());
                     });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, gen, socket, endReported] {
        if (std::exchange(*endReported, true)) return;
        queueEnd(gen, socket->closeCode());
    });
    socket->open(QUrl(url));
}

void GatewayClient::close() {
    closedByUser = true;
    ++generation;
    reconnectTimer->stop();
    heartbeatTimer->stop();
    livenessTimer_->stop();
    setConnected(false);
    if (channel) channel->close();
}

GatewayClient::HandlerId GatewayClient::on(const QString& type, Handler handler) {
    const HandlerId id = ++lastHandlerId_;
    handlers[type].push_back(Registration{id, std::move(handler)});
    return id;
}

void GatewayClient::off(HandlerId id) {
    for (auto entry = handlers.begin(); entry != handlers.end(); ++entry) {
        auto& list = entry.value();
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->id != id) continue;
            list.erase(it);
            return;
        }
    }
}

int GatewayClient::handlerCount(const QString& type) const {
    auto it = handlers.find(type);
    return it == handlers.end() ? 0 : int(it->second.size());
}

bool GatewayClient::registered(const QString& type, HandlerId id) const {
    auto it = handlers.find(type);
    if (it == handlers.end()) return false;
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

QString GatewayClient::nextRequestId() {
    lastRequestId_ = std::max(clock_.nowMicros(), lastRequestId_ + 1);
    return QString::number(lastRequestId_);
}

QCoro::Task<Json> GatewayClient::request(QString type, Json data) {
    const QString id = nextRequestId();
    Completer<Json> reply;
    pendingRequests[id] = reply;
    Json frame = Json::object();
    frame["t"] = json::str(type);
    frame["d"] = std::move(data);
    frame["reqId"] = json::str(id);
    _send(frame);
    // The entry stays after a time-out: a late reply still removes it.
    co_return co_await withTimeout(reply.future(), std::chrono::milliseconds(kRequestTimeoutMs), clock_);
}

void GatewayClient::_send(const Json& frame) {
    if (!isOpen()) return;
    channel->sendTextMessage(QString::fromUtf8(json::serialize(frame)));
}

void GatewayClient::receive(const QString& text) {
    detach(_onMessage(text));
}

// Runs every check interval while a connection exists. Anything heard from the service (a frame, a pong, the
// opening itself) clears the count; one silent interval sends a ping, a second one ends the connection as lost.
void GatewayClient::checkLiveness() {
    if (!channel) {
        livenessTimer_->stop();
        return;
    }
    if (std::exchange(heardSinceCheck_, false)) {
        silentChecks_ = 0;
        return;
    }
    ++silentChecks_;
    if (silentChecks_ == 1) {
        if (isOpen()) channel->ping();
        return;
    }
    // The socket's own reports of this end would come late or never (a stalled peer sends no close): the client
    // reports it once itself and no longer listens to that socket.
    livenessTimer_->stop();
    const std::int64_t gen = generation;
    const int code = channel->closeCode();
    QObject::disconnect(channel, nullptr, this, nullptr);
    channel->abort();
    queueEnd(gen, code);
}

void GatewayClient::queueIncoming(std::int64_t gen, const QString& text) {
    heardSinceCheck_ = true;
    incoming_.push_back(Incoming{gen, text});
    pump();
}

void GatewayClient::queueEnd(std::int64_t gen, int closeCode) {
    incoming_.push_back(Incoming{gen, std::nullopt, closeCode});
    pump();
}

// Frames are handled in arrival order as they come, until the current slice has used its budget; the rest waits for
// the next turn of the event loop, which opens the next slice. A slice lasts from its first frame to the next turn
// of the loop, so a quiet connection handles each frame at once. Frames of a connection that was replaced or closed
// meanwhile are dropped.
void GatewayClient::pump() {
    if (!sliceOpen_) {
        sliceOpen_ = true;
        sliceClock_.start();
        QTimer::singleShot(0, this, [this] {
            sliceOpen_ = false;
            if (!incoming_.empty()) pump();
        });
    }
    QPointer self(this);
    const auto budgetNs = std::chrono::nanoseconds(kSliceBudget).count();
    while (!incoming_.empty() && sliceClock_.nsecsElapsed() < budgetNs) {
        Incoming next = std::move(incoming_.front());
        incoming_.pop_front();
        if (next.gen != generation) continue;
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
        heartbeatTimer->stop();
        heartbeatTimer->start(std::chrono::milliseconds(interval), true, [this] {
            Json beat = Json::object();
            beat["t"] = "HEARTBEAT";
            _send(beat);
        });
        QPointer self(this);
        QString token;
        try {
            token = co_await tokenProvider();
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
        backoffMs = kInitialBackoffMs;
        setConnected(true);
        Q_EMIT readyEvents();
    }

    if (reqId) {
        if (auto it = pendingRequests.find(*reqId); it != pendingRequests.end()) {
            Completer<Json> reply = it->second;
            pendingRequests.erase(it);
            reply.complete(frame->data);
            co_return;
        }
    }

    if (!type) co_return;
    auto it = handlers.find(*type);
    if (it == handlers.end()) co_return;
    // A handler may register more handlers while it runs; this frame goes to those registered before it came, and
    // not to those removed meanwhile.
    const std::vector<Registration> targets = it->second;
    const QString frameType = *type;
    const Json& data = frame->data;
    try {
        for (const Registration& r : targets)
            if (registered(frameType, r.id)) r.handler(data);
    } catch (...) {
        // A failing handler ends this frame's dispatch, never the connection.
    }
}

QCoro::Task<> GatewayClient::_onDone(std::int64_t gen, int closeCode) {
    if (gen != generation) co_return;
    heartbeatTimer->stop();
    livenessTimer_->stop();
    setConnected(false);
    if (closedByUser) co_return;
    if (closeCode == kAuthRefusedCloseCode) {
        QPointer self(this);
        try {
            co_await onAuthFailed();
        } catch (...) {
        }
        if (!self) co_return;
    }
    if (gen != generation) co_return;
    if (!reconnectTimer->isActive()) {
        reconnectTimer->start(std::chrono::milliseconds(backoffMs), false, [this] { connect(); });
    }
    backoffMs = std::clamp(backoffMs * 2, kInitialBackoffMs, kMaxBackoffMs);
}
