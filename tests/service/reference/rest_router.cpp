/*
 * Matches REST requests against the route table and turns failures into JSON error replies. Routes
 * are tried in registration order, and the first one whose segments and method match runs.
 * ServiceError becomes its status and body, and a JsonError from reading the body becomes a 400
 * "invalid_body". The body:: helpers forward to the json:: readers.
 */
#include "rest_router.h"

#include <QUrl>

Json ServiceError::body() const {
    Json out = Json::object();
    out["error"] = _code;
    if (_reason) out["reason"] = json::toStd(*_reason);
    // Extra keys are written last, so an extra key named "error" or "reason" replaces the one set
    // above.
    for (auto it = _extra.begin(); it != _extra.end(); ++it) out[it.key()] = it.value();
    return out;
}

void RestRouter::add(const char* method, const char* pattern, Access access, Handler handler) {
    // Empty pieces are dropped, so "/servers/{}/" is stored as ["servers", "{}"].
    _routes.push_back(Route{QString::fromLatin1(method),
                            QString::fromLatin1(pattern).split(QLatin1Char('/'), Qt::SkipEmptyParts), access,
                            std::move(handler)});
}

RestReply RestRouter::dispatch(RestRequest& request, const QString& encodedPath) const {
    // Split before decoding, so that an encoded "/" stays inside its segment.
    const QStringList raw = encodedPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList segments;
    for (const QString& s : raw) segments << QUrl::fromPercentEncoding(s.toUtf8());
    bool pathKnown = false;
    try {
        for (const Route& route : _routes) {
            // Segment counts must match exactly; "{}" never spans several segments.
            if (route.segments.size() != segments.size()) continue;
            QStringList params;
            bool match = true;
            for (qsizetype i = 0; i < segments.size() && match; ++i) {
                // Literal segments are compared exactly and case-sensitively. Each "{}" captures
                // its decoded segment in order, so "servers/a%2Fb" gives params ["a/b"].
                if (route.segments[i] == QLatin1String("{}"))
                    params << segments[i];
                else
                    match = route.segments[i] == segments[i];
            }
            if (!match) continue;
            // Set before the method check, so a known path with the wrong method ends in 405
            // instead of 404.
            pathKnown = true;
            if (route.method != request.method) continue;
            request.params = params;
            // Params are filled before authentication, and authentication runs before the handler.
            // A 401 thrown here is caught below like any handler error.
            if (route.access == Access::SignedIn) _authenticate(request);
            return route.handler(request);
        }
        if (pathKnown) throw ServiceError(405, "method_not_allowed");
        throw ServiceError(404, "not_found");
    } catch (const ServiceError& e) {
        return RestReply::json(e.body(), e.status());
    } catch (const JsonError& e) {
        return RestReply::json(ServiceError(400, "invalid_body", e.message()).body(), 400);
    }
}

namespace body {

QString text(const Json& obj, const char* key) {
    return json::requireString(obj, key);
}
std::optional<QString> optText(const Json& obj, const char* key) {
    return json::optString(obj, key);
}
std::optional<std::int64_t> optInt(const Json& obj, const char* key) {
    return json::optInt(obj, key);
}
bool flag(const Json& obj, const char* key) {
    return json::requireBool(obj, key);
}

}  // namespace body
