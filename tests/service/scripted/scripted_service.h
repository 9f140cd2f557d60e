#pragma once
// A service whose every reply a test chooses: REST under "/api" and the "/gateway" WebSocket on one ephemeral
// 127.0.0.1 port. It records each request as it came over the wire (method, undecoded path and query, headers, body
// bytes, multipart parts) and each gateway frame; it answers per route with a scripted status and body, after a
// delay or by dropping the connection, and pushes gateway frames or closes the connection with a chosen code.
//
//   ScriptedService service;                       // listening once constructed
//   service.reply("GET", "/users/me", Reply::json(200, {{"id", "u1"}}));
//   ApiClient api(service.restBase());
//   ...
//   QCOMPARE(service.requests().at(0).header("authorization"), "Bearer t");

#include "core/json.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;
class QWebSocket;

namespace scripted {

struct Part {
    QByteArray name;         // the form field
    QByteArray fileName;     // as written in the part header, unquoted
    QByteArray contentType;  // the part's own Content-Type
    QByteArray body;
};

struct Request {
    QByteArray method;
    QByteArray path;   // undecoded, without the "/api" prefix and without the query
    QByteArray query;  // undecoded, without "?"; empty when none
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::vector<Part> parts;  // multipart/form-data bodies only

    // Header value by case-insensitive name; an absent header gives a null QByteArray.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // The body decoded as JSON (fails with JsonError when it is not JSON).
    Json json() const;
};

struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;                                    // real milliseconds before the reply is written
    bool drop = false;                                  // close the connection instead of replying
    int trickleMs = 0;                                  // the body one byte at a time, this many ms apart
    QList<QPair<QByteArray, QByteArray>> headers = {};  // written after the status line, before Content-Type
    bool hold = false;                                  // kept back until the test calls releaseHeld()

    static Reply json(int status, const Json& body = Json::object());
    // The service's error body {"error": code}.
    static Reply error(int status, const QString& code);
    static Reply dropped();
    Reply after(int ms) const;
    // Status line and headers at once, then the body one byte every `ms` milliseconds.
    Reply trickled(int ms) const;
    Reply withHeader(const QByteArray& name, const QByteArray& value) const;
    // Kept back until Service::releaseHeld: a late reply whose moment the test chooses.
    Reply heldBack() const;
};

class Service : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit Service(QObject* parent = nullptr);
    ~Service() override;

    quint16 port() const { return _port; }
    QString restBase() const;    // http://127.0.0.1:<port>/api
    QString gatewayUrl() const;  // ws://127.0.0.1:<port>/gateway

    // ---- REST
    // The reply to every later request on this route, until replaced. `path` is compared undecoded.
    void reply(const QByteArray& method, const QByteArray& path, Reply reply);
    // One reply for the next request on the route; queued ones go before the lasting one.
    void replyOnce(const QByteArray& method, const QByteArray& path, Reply reply);
    // Consulted first for every request; a reply given here wins over the routes.
    std::function<std::optional<Reply>(const Request&)> responder;
    // Reply for a route with nothing scripted: 404 {"error": "not_found"}.
    Reply fallback = Reply::error(404, QStringLiteral("not_found"));

    // Writes every reply kept back so far, in the order their requests came.
    void releaseHeld();
    int heldReplies() const { return int(_held.size()); }

    const std::vector<Request>& requests() const { return _requests; }
    std::vector<Request> requestsTo(const QByteArray& method, const QByteArray& path) const;
    void clearRequests() { _requests.clear(); }

    // ---- Gateway
    // While set, an upgrade request is dropped without a reply, so the client's attempt fails.
    bool refuseGateway = false;
    // Upgrade requests seen on "/gateway", refused ones included.
    int gatewayAttempts() const { return _attempts; }
    // Open gateway connections now.
    int openConnections() const;
    // Every text frame the client sent, over all connections, in arrival order.
    const std::vector<QString>& frames() const { return _frames; }
    std::vector<Json> framesOfType(const QString& type) const;
    // Sends to the newest open connection.
    void push(const Json& frame);
    void pushText(const QString& text);
    // Closes the newest open connection with a close code (a clean close handshake).
    void closeGateway(int code = 1000, const QString& reason = {});
    // Drops the newest open connection without a close handshake.
    void dropGateway();

Q_SIGNALS:
    void requestReceived();
    void frameReceived(const QString& text);
    void gatewayOpened();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void onNewWebSocket();
    QWebSocket* newest() const;
    void write(QTcpSocket* socket, const Reply& reply);

    struct Route {
        std::deque<Reply> once;
        std::optional<Reply> lasting;
    };
    quint16 _port = 0;
    QMap<QByteArray, Route> _routes;
    std::vector<Request> _requests;
    std::vector<QString> _frames;
    std::vector<QPointer<QWebSocket>> _sockets;
    int _attempts = 0;
    std::vector<std::pair<QPointer<QTcpSocket>, Reply>> _held;
};

}  // namespace scripted
