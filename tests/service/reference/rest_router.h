#pragma once
// Route table of the reference service's REST interface: method plus a path pattern whose "{}" stands for exactly
// one percent-decoded path segment. A handler either returns its reply or throws ServiceError, which becomes the
// service's error body {"error", "reason"?, ...}.

#include "core/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

struct RestRequest {
    QString method;
    QStringList params;  // the segments that matched "{}", decoded, in order
    QUrlQuery query;
    QByteArray authorization;
    QByteArray contentType;
    QByteArray rawBody;
    Json body = Json::object();  // the decoded JSON object; empty when the request had no JSON body
    QString userId;              // set for authenticated routes
    QString deviceId;
};

struct RestReply {
    int status = 200;
    std::optional<Json> body;  // none: no body (204)
    QByteArray raw;            // a non-JSON body, with its content type
    QByteArray contentType;

    static RestReply json(Json body, int status = 200) { return RestReply{status, std::move(body), {}, {}}; }
    static RestReply none() { return RestReply{204, std::nullopt, {}, {}}; }
    static RestReply bytes(QByteArray raw, QByteArray contentType) {
        return RestReply{200, std::nullopt, std::move(raw), std::move(contentType)};
    }
};

class ServiceError : public std::runtime_error {
public:
    ServiceError(int status, const char* code, std::optional<QString> reason = std::nullopt,
                 Json extra = Json::object())
        : std::runtime_error(code),
          _status(status),
          _code(code),
          _reason(std::move(reason)),
          _extra(std::move(extra)) {}
    int status() const { return _status; }
    Json body() const;

private:
    int _status;
    const char* _code;
    std::optional<QString> _reason;
    Json _extra;
};

class RestRouter {
public:
    using Handler = std::function<RestReply(RestRequest&)>;
    // Fills userId and deviceId from the request's bearer token, or throws a 401 ServiceError.
    using Authenticator = std::function<void(RestRequest&)>;
    enum class Access { Public, SignedIn };

    explicit RestRouter(Authenticator authenticate) : _authenticate(std::move(authenticate)) {}

    void add(const char* method, const char* pattern, Access access, Handler handler);
    // `encodedPath` is the request path below the REST base, still percent-encoded.
    RestReply dispatch(RestRequest& request, const QString& encodedPath) const;

private:
    struct Route {
        QString method;
        QStringList segments;
        Access access;
        Handler handler;
    };
    std::vector<Route> _routes;
    Authenticator _authenticate;
};

// Body readers that turn a malformed field into a 400 naming it.
namespace body {
QString text(const Json& obj, const char* key);
std::optional<QString> optText(const Json& obj, const char* key);
std::optional<std::int64_t> optInt(const Json& obj, const char* key);
bool flag(const Json& obj, const char* key);
}  // namespace body
