/*
 * Answers each HTTP request of the reference service. A WebSocket upgrade is accepted only for
 * "/gateway", and nothing is written for it so the handshake can take over the socket. A GET of
 * "/" returns a fixed HTML page. Anything under "/api" is turned into a RestRequest, which the
 * shared RestRouter dispatches with the "/api" prefix removed. The body is parsed as JSON before
 * routing, so routes only ever see an object, and malformed JSON ends the request with 400.
 * writeReply turns every RestReply into the response, and any other path gets a 404 error body.
 */
#include "service_http_server.h"

#include "http_method.h"

#include "rest_router.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>

namespace {

// Header names are compared without regard to case, so "Authorization" and "authorization" both
// match. The first match wins, and a missing header gives an empty array.
QByteArray header(const QHttpServerRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

// A JSON body takes precedence over raw bytes. A reply with neither gets only its status line, as
// a 204 does.
void writeReply(QHttpServerResponder& responder, const RestReply& reply) {
    const auto status = QHttpServerResponder::StatusCode(reply.status);
    if (reply.body) {
        responder.write(json::serialize(*reply.body), {{"Content-Type", "application/json"}}, status);
    } else if (!reply.contentType.isEmpty()) {
        responder.write(reply.raw, {{"Content-Type", reply.contentType}}, status);
    } else {
        responder.write(status);
    }
}

constexpr char kWebPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>QALMORA</title></head>"
    "<body><h1>QALMORA</h1><p>The local reference service is running.</p></body></html>";

}  // namespace

ServiceHttpServer::ServiceHttpServer(const RestRouter& router, QObject* parent)
    : QAbstractHttpServer(parent), _router(router) {}

bool ServiceHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // The path is kept percent-encoded, so "/invites/a%2Fb/join" stays one segment for the router,
    // as the invite-code test expects.
    const QString path = request.url().path(QUrl::FullyEncoded);
    if (header(request, "upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        // Accepting an upgrade means writing nothing: the socket then goes to the WebSocket handshake.
        return path == QLatin1String("/gateway");
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    if (path == QLatin1String("/") && request.method() == QHttpServerRequest::Method::Get) {
        responder.write(QByteArray(kWebPage), "text/html; charset=utf-8");
        return true;
    }
    // Checking the exact "/api" and the "/api/" prefix separately means "/apix" gets a 404 here
    // instead of reaching the router.
    if (path != QLatin1String("/api") && !path.startsWith(QLatin1String("/api/"))) {
        writeReply(responder, RestReply::json(ServiceError(404, "not_found").body(), 404));
        return true;
    }
    RestRequest rest;
    rest.method = QString::fromLatin1(httpMethodName(request.method()));
    rest.query = request.query();
    rest.authorization = header(request, "authorization");
    rest.contentType = header(request, "content-type");
    rest.rawBody = request.body();
    // Blank bodies and multipart uploads skip JSON parsing and leave rest.body at its default, so
    // uploads reach their route as rawBody only.
    if (!rest.rawBody.trimmed().isEmpty() && !rest.contentType.toLower().startsWith("multipart/")) {
        try {
            rest.body = json::parse(rest.rawBody);
        } catch (const JsonError& e) {
            writeReply(responder, RestReply::json(ServiceError(400, "invalid_json", e.message()).body(), 400));
            return true;
        }
        if (!rest.body.is_object()) {
            writeReply(
                responder,
                RestReply::json(ServiceError(400, "invalid_json", QStringLiteral("the body must be an object")).body(),
                                400));
            return true;
        }
    }
    RestReply reply;
    try {
        // Cutting four characters removes "/api", so "/api/users/me" is routed as "/users/me" and
        // "/api" alone as an empty path.
        reply = _router.dispatch(rest, path.mid(4));
    } catch (const std::exception& e) {
        // A handler fault must not take the whole service down with it.
        reply = RestReply::json(ServiceError(500, "internal_error", QString::fromUtf8(e.what())).body(), 500);
    }
    writeReply(responder, reply);
    return true;
}

// QAbstractHttpServer calls this when handleRequest returns false. Here that only happens for an
// upgrade request outside "/gateway", which gets the same 404 body as an unknown path.
void ServiceHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    writeReply(responder, RestReply::json(ServiceError(404, "not_found").body(), 404));
}
