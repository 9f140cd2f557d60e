#pragma once
// An HTTP relay on 127.0.0.1 in front of another local REST service, for races between requests: it passes every
// request on as it came, except those `hold` picks, which it keeps until the test releases them. It records the
// status of every reply it relays back.
//
//   ReferenceService service;
//   scripted::HoldingRelay relay(service.port());
//   relay.hold = [](const scripted::Request& r) { return r.path == "/auth/refresh"; };
//   ApiClient a(relay.restBase()), b(relay.restBase());
//   ...
//   relay.releaseHeld();

#include "scripted/scripted_service.h"

#include <QAbstractHttpServer>
#include <QNetworkAccessManager>
#include <QPointer>

#include <functional>
#include <vector>

namespace scripted {

class HoldingRelay : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit HoldingRelay(quint16 targetPort, QObject* parent = nullptr);

    QString restBase() const;  // http://127.0.0.1:<port>/api

    // Requests for which this gives true are kept back, not yet sent on.
    std::function<bool(const Request&)> hold;
    int held() const { return int(_held.size()); }
    // Sends on every request kept back so far, in the order they came.
    void releaseHeld();

    struct Relayed {
        QByteArray method;
        QByteArray path;  // without "/api" and the query
        int status = 0;   // 0: the target gave no reply (the connection was dropped)
    };
    // Every reply written back to a client so far, in that order.
    const std::vector<Relayed>& relayed() const { return _relayed; }
    // How many of them answered `path` with `status`.
    int relayedCount(const QByteArray& path, int status) const;

Q_SIGNALS:
    void replyRelayed();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Pending {
        QPointer<QTcpSocket> socket;
        Request request;
    };
    void _forward(Pending pending);

    quint16 _port = 0;
    quint16 _targetPort;
    QNetworkAccessManager _net;
    std::vector<Pending> _held;
    std::vector<Relayed> _relayed;
};

}  // namespace scripted
