/*
 * Turns each incoming HTTP request into a Pending: its socket plus a Request with the "/api"
 * prefix stripped, the query, the headers and the body. The Pending is kept back if `hold` says so
 * and forwarded otherwise. _forward rebuilds the URL on the target port, copies only two headers
 * and sends the request through a QNetworkAccessManager. When the reply finishes, it records a
 * Relayed entry and writes a minimal HTTP/1.1 response to the client socket if that socket still
 * exists. It then emits replyRelayed. releaseHeld forwards kept requests in the order they
 * arrived.
 */
#include "scripted/holding_relay.h"

#include "http_method.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrl>

namespace scripted {

namespace {
// Stripped from incoming paths and added back on forwarding. Example: "/api/auth/refresh?x=1"
// becomes path "/auth/refresh" and query "x=1".
const QByteArray kRelayPrefix = "/api";
}

HoldingRelay::HoldingRelay(quint16 targetPort, QObject* parent) : QAbstractHttpServer(parent), _targetPort(targetPort) {
    // listen gives back the chosen port, or 0 on failure.
    _port = listen(QHostAddress::LocalHost, 0);
    if (_port == 0) qFatal("holding relay: cannot listen on 127.0.0.1");
}

QString HoldingRelay::restBase() const {
    return QStringLiteral("http://127.0.0.1:%1/api").arg(_port);
}

int HoldingRelay::relayedCount(const QByteArray& path, int status) const {
    int n = 0;
    // Counts matching path and status; the method is ignored.
    for (const Relayed& r : _relayed) n += r.path == path && r.status == status ? 1 : 0;
    return n;
}

void HoldingRelay::releaseHeld() {
    // Empties _held before forwarding. Released requests are not checked against `hold` again.
    auto held = std::exchange(_held, {});
    for (Pending& p : held) _forward(std::move(p));
}

bool HoldingRelay::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Drops the scheme and host and keeps the path and query still encoded, as sent.
    const QByteArray target = request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    const qsizetype mark = target.indexOf('?');
    const QByteArray rawPath = mark < 0 ? target : target.left(mark);
    Pending p{socket, {}};
    p.request.method = httpMethodName(request.method());
    p.request.path = rawPath.startsWith(kRelayPrefix) ? rawPath.mid(kRelayPrefix.size()) : rawPath;
    p.request.query = mark < 0 ? QByteArray() : target.mid(mark + 1);
    p.request.headers = request.headers();
    p.request.body = request.body();
    if (hold && hold(p.request)) {
        _held.push_back(std::move(p));
    } else {
        _forward(std::move(p));
    }
    // Returning true marks the request as taken. Its reply is written to the socket later, when
    // _forward's reply finishes.
    return true;
}

void HoldingRelay::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    socket->abort();
}

void HoldingRelay::_forward(Pending p) {
    QByteArray url = "http://127.0.0.1:" + QByteArray::number(_targetPort) + kRelayPrefix + p.request.path;
    if (!p.request.query.isEmpty()) url += '?' + p.request.query;
    QNetworkRequest out(QUrl::fromEncoded(url));
    // Only these two headers are copied to the target; every other request header is dropped.
    for (const QByteArray& name : {QByteArrayLiteral("authorization"), QByteArrayLiteral("content-type")}) {
        const QByteArray value = p.request.header(name);
        if (!value.isNull()) out.setRawHeader(name, value);
    }
    // sendCustomRequest passes the method through as text, so any verb is forwarded.
    QNetworkReply* reply = _net.sendCustomRequest(out, p.request.method, p.request.body);
    QObject::connect(reply, &QNetworkReply::finished, this,
                     [this, reply, socket = p.socket, method = p.request.method, path = p.request.path] {
                         reply->deleteLater();
                         const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                         // Recorded whether or not the client is still there. The status is 0 when
                         // the reply has no HTTP status.
                         _relayed.push_back({method, path, status.isValid() ? status.toInt() : 0});
                         if (socket) {
                             if (!status.isValid()) {
                                 // With no status, the client's connection is aborted, so it too
                                 // sees a dropped connection.
                                 socket->abort();
                             } else {
                                 const QByteArray body = reply->readAll();
                                 // The reason phrase is always "Relayed". Only Content-Type and
                                 // Content-Length are written; other reply headers are dropped.
                                 QByteArray head = "HTTP/1.1 " + QByteArray::number(status.toInt()) + " Relayed\r\n";
                                 const QByteArray type = reply->rawHeader("Content-Type");
                                 if (!type.isEmpty()) head += "Content-Type: " + type + "\r\n";
                                 head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
                                 socket->write(head + body);
                             }
                         }
                         // Emitted after every finished reply, including aborted ones, so a test
                         // can wait on each relay.
                         Q_EMIT replyRelayed();
                     });
}

}  // namespace scripted
