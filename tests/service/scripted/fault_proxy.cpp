/*
 * Accepts each client connection, opens a matching socket to the target port and keeps both in a
 * Pair with one buffer per direction. Readable bytes are appended to the right buffer, then flush
 * writes them out, unless the proxy is stalled. Bytes for the target also wait until it has
 * connected. The stall flag gates both flush and the end handler: resume flushes every pair, and
 * cut aborts them all. Pairs are owned as raw pointers in _pairs and deleted on cut or on end.
 */
#include "scripted/fault_proxy.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>

namespace scripted {

// Listening on port 0 lets the system pick a free port, which port() then reports.
FaultProxy::FaultProxy(quint16 targetPort, QObject* parent) : QObject(parent), _targetPort(targetPort) {
    QObject::connect(&_server, &QTcpServer::newConnection, this, &FaultProxy::onNewConnection);
    if (!_server.listen(QHostAddress::LocalHost, 0)) qFatal("fault proxy: cannot listen on 127.0.0.1");
}

FaultProxy::~FaultProxy() {
    // Aborts any connections still relayed when the proxy goes away.
    cut();
}

QString FaultProxy::restBase() const {
    return QStringLiteral("http://127.0.0.1:%1/api").arg(port());
}
QString FaultProxy::gatewayUrl() const {
    return QStringLiteral("ws://127.0.0.1:%1/gateway").arg(port());
}

void FaultProxy::stall() {
    _stalled = true;
}

void FaultProxy::resume() {
    _stalled = false;
    for (Pair* pair : _pairs) flush(*pair);
}

void FaultProxy::cut() {
    // The list is taken out first, and each socket is disconnected from this before it is aborted,
    // so the end handler never runs for a pair deleted here.
    std::vector<Pair*> pairs = std::move(_pairs);
    _pairs.clear();
    for (Pair* pair : pairs) {
        for (QTcpSocket* socket : {pair->client.data(), pair->target.data()}) {
            if (!socket) continue;
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
        // The Pair is deleted at once while its sockets are deleted later. Its QPointer fields do
        // not keep the sockets alive.
        delete pair;
    }
}

void FaultProxy::flush(Pair& pair) {
    if (_stalled) return;
    // The target gets its bytes only once it is connected. The client side needs only to be
    // non-null.
    if (pair.target && pair.target->state() == QAbstractSocket::ConnectedState && !pair.toTarget.isEmpty())
        pair.target->write(std::exchange(pair.toTarget, {}));
    if (pair.client && !pair.toClient.isEmpty()) pair.client->write(std::exchange(pair.toClient, {}));
}

void FaultProxy::onNewConnection() {
    // Drains every pending connection on each signal, not just one.
    while (QTcpSocket* client = _server.nextPendingConnection()) {
        // Counted before the refuse check, so refused connections count too.
        ++_accepted;
        if (refuse) {
            client->abort();
            client->deleteLater();
            continue;
        }
        // The target socket is parented to the proxy, so it has an owner until deleted.
        auto* pair = new Pair{client, new QTcpSocket(this), {}, {}};
        _pairs.push_back(pair);
        QTcpSocket* target = pair->target;
        // Bytes are always read at once and kept here, so a stall holds them in the relay, not in the kernel.
        QObject::connect(client, &QTcpSocket::readyRead, this, [this, pair] {
            pair->toTarget += pair->client->readAll();
            flush(*pair);
        });
        QObject::connect(target, &QTcpSocket::readyRead, this, [this, pair] {
            pair->toClient += pair->target->readAll();
            flush(*pair);
        });
        QObject::connect(target, &QTcpSocket::connected, this, [this, pair] { flush(*pair); });
        // An end on one side ends the other once what is held for it went out (unless stalled: then it waits).
        auto end = [this, pair] {
            if (_stalled) return;
            // Both sides can end, and the handler runs for each. The lookup makes the second call
            // do nothing.
            auto it = std::find(_pairs.begin(), _pairs.end(), pair);
            if (it == _pairs.end()) return;
            _pairs.erase(it);
            // Sends what is still held before closing with disconnectFromHost, unlike cut, which
            // aborts.
            flush(*pair);
            for (QTcpSocket* socket : {pair->client.data(), pair->target.data()}) {
                if (!socket) continue;
                socket->disconnect(this);
                socket->disconnectFromHost();
                socket->deleteLater();
            }
            delete pair;
        };
        QObject::connect(client, &QTcpSocket::disconnected, this, end);
        QObject::connect(target, &QTcpSocket::disconnected, this, end);
        // Bytes from the client that arrive before the target connects stay in toTarget until the
        // connected signal flushes them.
        target->connectToHost(QHostAddress::LocalHost, _targetPort);
    }
}

}  // namespace scripted
