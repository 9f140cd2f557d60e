/*
 * Scripts a local HTTP and WebSocket peer for tests. handleRequest records each REST request,
 * picks a Reply from the responder, the per-route queue, the lasting reply or the fallback, and
 * passes it to write, which may send it at once, after a timer, trickled, or hold it for
 * releaseHeld. Accepted upgrades to the gateway path arrive through onNewWebSocket, which keeps
 * each socket in _sockets and every text frame in _frames. push, closeGateway and dropGateway act
 * on the newest connected socket.
 */
#include "scripted/scripted_service.h"

#include "http_method.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <memory>

namespace scripted {

namespace {

const QByteArray kPrefix = "/api";
const QByteArray kGatewayPath = "/gateway";

// Route map key, e.g. ("get", "/users/me") gives "GET /users/me". Only the method is upper-cased,
// so paths still match case-sensitively.
QByteArray key(const QByteArray& method, const QByteArray& path) {
    return method.toUpper() + ' ' + path;
}

// Finds one `name=value` parameter in a `;`-separated header value and strips a pair of
// surrounding quotes. Only the parameter name is compared lower-cased. The prefix test includes
// the `=`, so for `form-data; name="a"; filename="b.txt"` looking up "name" gives "a" and never
// matches the filename piece. A missing parameter gives a null QByteArray.
QByteArray headerParam(const QByteArray& header, const QByteArray& name) {
    for (QByteArray piece : header.split(';')) {
        piece = piece.trimmed();
        if (!piece.toLower().startsWith(name + '=')) continue;
        QByteArray value = piece.mid(name.size() + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

// Splits a multipart/form-data body on its boundary. Any other content type, or one with no
// boundary, gives no parts. Trace for body `--B\r\nContent-Disposition: form-data;
// name="a"\r\n\r\nhi\r\n--B--`: the first delimiter is at 0 and the chunk runs to the next
// `\r\n--B`. Headers and content divide at the blank line, so the part is name "a", body "hi". The
// next delimiter is followed by `--`, which ends the loop.
std::vector<Part> parseMultipart(const QByteArray& contentType, const QByteArray& body) {
    std::vector<Part> parts;
    if (!contentType.toLower().startsWith("multipart/form-data")) return parts;
    const QByteArray boundary = headerParam(contentType, "boundary");
    if (boundary.isEmpty()) return parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        qsizetype start = at + delimiter.size();
        if (body.mid(start, 2) == "--") break;  // closing delimiter
        start += 2;                             // CRLF after the delimiter
        // The CRLF before a delimiter belongs to the delimiter, not to the part, so it is excluded
        // from the chunk. A body with no further delimiter stops parsing and keeps the parts found
        // so far.
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        if (next < 0) break;
        const QByteArray chunk = body.mid(start, next - start);
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        // A chunk without a blank line separating headers from content is skipped, not recorded.
        if (split >= 0) {
            Part part;
            // Header lines are split on LF only; the trailing CR is removed by trimmed().
            for (const QByteArray& line : chunk.left(split).split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon < 0) continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-disposition") {
                    part.name = headerParam(value, "name");
                    part.fileName = headerParam(value, "filename");
                } else if (name == "content-type") {
                    part.contentType = value;
                }
            }
            part.body = chunk.mid(split + 4);
            parts.push_back(std::move(part));
        }
        // Moves past the CRLF so `at` points at the next delimiter again.
        at = next + 2;
    }
    return parts;
}

// Any status not listed still gets a non-empty reason, so the status line keeps its three fields.
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

// With repeated headers, the first one in arrival order wins.
QByteArray Request::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    }
    return {};
}

// Tells an absent header from one sent with an empty value, which header() cannot do.
bool Request::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

Json Request::json() const {
    return json::parse(body);
}

Reply Reply::json(int status, const Json& body) {
    Reply r;
    r.status = status;
    r.body = json::serialize(body);
    return r;
}

Reply Reply::error(int status, const QString& code) {
    Json body = Json::object();
    body["error"] = json::str(code);
    return json(status, body);
}

Reply Reply::dropped() {
    Reply r;
    r.drop = true;
    return r;
}

// The modifiers return a changed copy and leave the receiver as it was, so one base reply can be
// reused in several forms.
Reply Reply::after(int ms) const {
    Reply r = *this;
    r.delayMs = ms;
    return r;
}

Reply Reply::trickled(int ms) const {
    Reply r = *this;
    r.trickleMs = ms;
    return r;
}

Reply Reply::withHeader(const QByteArray& name, const QByteArray& value) const {
    Reply r = *this;
    r.headers.append({name, value});
    return r;
}

Reply Reply::heldBack() const {
    Reply r = *this;
    r.hold = true;
    return r;
}

// The list is taken before writing, so heldReplies() reads 0 afterwards. Replies whose socket has
// closed meanwhile are skipped through the null QPointer.
void Service::releaseHeld() {
    auto held = std::exchange(_held, {});
    for (auto& [socket, reply] : held) {
        if (socket) write(socket, reply);
    }
}

Service::Service(QObject* parent) : QAbstractHttpServer(parent) {
    QObject::connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &Service::onNewWebSocket);
    // Port 0 lets the system pick a free port. listen returns the chosen port, or 0 on failure,
    // which aborts the test run.
    _port = listen(QHostAddress::LocalHost, 0);
    if (_port == 0) qFatal("scripted service: cannot listen on 127.0.0.1");
}

// Disconnecting first keeps the frame lambdas, which capture this, from running while the sockets
// are torn down.
Service::~Service() {
    for (const QPointer<QWebSocket>& socket : _sockets) {
        if (!socket) continue;
        socket->disconnect(this);
        socket->abort();
        delete socket.data();
    }
}

QString Service::restBase() const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(QString::fromLatin1(kPrefix));
}
QString Service::gatewayUrl() const {
    return QStringLiteral("ws://127.0.0.1:%1%2").arg(_port).arg(QString::fromLatin1(kGatewayPath));
}

void Service::reply(const QByteArray& method, const QByteArray& path, Reply reply) {
    _routes[key(method, path)].lasting = std::move(reply);
}

void Service::replyOnce(const QByteArray& method, const QByteArray& path, Reply reply) {
    _routes[key(method, path)].once.push_back(std::move(reply));
}

std::vector<Request> Service::requestsTo(const QByteArray& method, const QByteArray& path) const {
    std::vector<Request> out;
    for (const Request& r : _requests) {
        if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
}

bool Service::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Taken encoded, so percent-escapes reach Request::path and query as the client wrote them.
    // For `/api/users/me?x=1` the recorded path is `/users/me` and the query is `x=1`.
    const QByteArray target = request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    const qsizetype mark = target.indexOf('?');
    const QByteArray rawPath = mark < 0 ? target : target.left(mark);
    const QByteArray rawQuery = mark < 0 ? QByteArray() : target.mid(mark + 1);

    // An upgrade goes to the WebSocket side only when accepted here; a refused one is dropped by the server
    // without a reply, so the client's attempt fails.
    if (!request.value("upgrade").isEmpty()) {
        // Only upgrades on the gateway path count as attempts; refused ones are counted before the
        // refusal.
        if (rawPath != kGatewayPath) return false;
        ++_attempts;
        return !refuseGateway;
    }

    Request recorded;
    recorded.method = httpMethodName(request.method());
    // Paths outside the prefix are recorded whole.
    recorded.path = rawPath.startsWith(kPrefix) ? rawPath.mid(kPrefix.size()) : rawPath;
    recorded.query = rawQuery;
    recorded.headers = request.headers();
    recorded.body = request.body();
    recorded.parts = parseMultipart(recorded.header("content-type"), recorded.body);

    // Order of choice is the responder, then the oldest queued one-shot reply, then the lasting
    // reply, then fallback. A responder returning nullopt falls through to the routes.
    std::optional<Reply> chosen;
    if (responder) chosen = responder(recorded);
    if (!chosen) {
        auto it = _routes.find(key(recorded.method, recorded.path));
        if (it != _routes.end() && !it->once.empty()) {
            chosen = it->once.front();
            it->once.pop_front();
        } else if (it != _routes.end() && it->lasting) {
            chosen = it->lasting;
        } else {
            chosen = fallback;
        }
    }
    // The request is recorded and announced before any reply goes out, including held, delayed and
    // dropped ones.
    _requests.push_back(std::move(recorded));
    Q_EMIT requestReceived();

    if (chosen->hold) {
        _held.emplace_back(QPointer<QTcpSocket>(socket), *chosen);
    } else if (chosen->delayMs > 0) {
        // The guard skips the write if the client closed during the delay. The timer's context is
        // this, so destroying the service cancels pending delayed replies.
        QPointer<QTcpSocket> guarded(socket);
        Reply later = *chosen;
        QTimer::singleShot(later.delayMs, this, [this, guarded, later] {
            if (guarded) write(guarded, later);
        });
    } else {
        write(socket, *chosen);
    }
    return true;
}

// Always this fixed 404, independent of `fallback`.
void Service::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    write(socket, Reply::error(404, QStringLiteral("not_found")));
}

void Service::write(QTcpSocket* socket, const Reply& reply) {
    // Aborting sends no bytes at all, so the client sees a broken connection rather than a status.
    if (reply.drop) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    // Content-Type is omitted for an empty body. Content-Length is always written, 0 in that case,
    // so the client knows where the reply ends.
    if (!reply.body.isEmpty()) out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    if (reply.trickleMs <= 0 || reply.body.isEmpty()) {
        out += reply.body;
        socket->write(out);
        return;
    }
    socket->write(out);
    // One byte per tick; the timer goes with the socket.
    auto* tick = new QTimer(socket);
    // The lambda is not mutable, so the position lives in a shared counter. For body "ab" with 10
    // ms, the head goes out at once, "a" at about 10 ms, "b" at about 20 ms, and then the timer
    // deletes itself.
    auto sent = std::make_shared<qsizetype>(0);
    QObject::connect(tick, &QTimer::timeout, socket, [socket, tick, sent, body = reply.body] {
        socket->write(body.mid(*sent, 1));
        if (++*sent >= body.size()) tick->deleteLater();
    });
    tick->start(reply.trickleMs);
}

void Service::onNewWebSocket() {
    while (hasPendingWebSocketConnections()) {
        // Ownership is taken from the server's unique_ptr. From then on the socket is freed by
        // deleteLater on disconnect, or by the destructor.
        QWebSocket* raw = nextPendingWebSocketConnection().release();
        QObject::connect(raw, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            _frames.push_back(text);
            Q_EMIT frameReceived(text);
        });
        // Gone once closed: the socket under it goes away with the connection.
        QObject::connect(raw, &QWebSocket::disconnected, raw, &QObject::deleteLater);
        // Entries are never removed; once a socket is deleted its QPointer reads null, and the
        // lookups below skip it.
        _sockets.emplace_back(raw);
        Q_EMIT gatewayOpened();
    }
}

int Service::openConnections() const {
    int open = 0;
    for (const auto& s : _sockets) open += s && s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return open;
}

// Scans from the most recently accepted socket and returns the first that is still connected, or
// nullptr when none is.
QWebSocket* Service::newest() const {
    for (auto it = _sockets.rbegin(); it != _sockets.rend(); ++it) {
        if (*it && (*it)->state() == QAbstractSocket::ConnectedState) return it->data();
    }
    return nullptr;
}

// Frames that are not valid JSON, are not objects, or have no `t` field are left out rather than
// failing the call.
std::vector<Json> Service::framesOfType(const QString& type) const {
    std::vector<Json> out;
    for (const QString& text : _frames) {
        try {
            Json frame = json::parse(text.toUtf8());
            if (frame.is_object() && frame.value("t", std::string()) == type.toStdString()) out.push_back(frame);
        } catch (const JsonError&) {
        }
    }
    return out;
}

void Service::push(const Json& frame) {
    pushText(QString::fromUtf8(json::serialize(frame)));
}

void Service::pushText(const QString& text) {
    // With no open connection, this and the calls below do nothing.
    if (QWebSocket* s = newest()) s->sendTextMessage(text);
}

void Service::closeGateway(int code, const QString& reason) {
    if (QWebSocket* s = newest()) s->close(QWebSocketProtocol::CloseCode(code), reason);
}

void Service::dropGateway() {
    if (QWebSocket* s = newest()) s->abort();
}

}  // namespace scripted
