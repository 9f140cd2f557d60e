#pragma once
// The HTTP side of the reference service: requests under "/api" go to the route table, "/" is the service's web
// page, and WebSocket upgrades are handed on as pending connections.

#include <QAbstractHttpServer>

class RestRouter;

class ServiceHttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    ServiceHttpServer(const RestRouter& router, QObject* parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    const RestRouter& _router;
};
