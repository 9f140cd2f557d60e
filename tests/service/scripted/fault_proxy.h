#pragma once
// A TCP relay on 127.0.0.1 in front of another local port, for connections that go bad on the way: it can stall
// (hold every byte in both directions, so the peers see silence but no end), cut (drop every relayed connection
// without a close) and refuse (drop each new connection as soon as it comes). Put it in front of a
// scripted::Service and hand the client its addresses instead of the service's.
//
//   scripted::Service service;
//   scripted::FaultProxy proxy(service.port());
//   GatewayClient client(..., proxy.gatewayUrl(), ...);
//   proxy.stall();

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <vector>

class QTcpSocket;

namespace scripted {

class FaultProxy : public QObject {
    Q_OBJECT
public:
    explicit FaultProxy(quint16 targetPort, QObject* parent = nullptr);
    ~FaultProxy() override;

    quint16 port() const { return _server.serverPort(); }
    QString restBase() const;    // http://127.0.0.1:<port>/api
    QString gatewayUrl() const;  // ws://127.0.0.1:<port>/gateway

    // Holds back every byte from now on, in both directions, until `resume`.
    void stall();
    // Passes on what was held back and relays again.
    void resume();
    bool stalled() const { return _stalled; }
    // Drops every relayed connection at once, without a close on either side.
    void cut();
    // While set, a new connection is dropped as soon as it is accepted.
    bool refuse = false;
    // Connections accepted so far, refused ones included.
    int accepted() const { return _accepted; }

private:
    struct Pair {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> target;
        QByteArray toTarget;  // held back while stalled, or while the target is still connecting
        QByteArray toClient;
    };
    void onNewConnection();
    void flush(Pair& pair);

    QTcpServer _server;
    quint16 _targetPort;
    bool _stalled = false;
    int _accepted = 0;
    std::vector<Pair*> _pairs;
};

}  // namespace scripted
