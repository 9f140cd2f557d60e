/*
 * Maps the Qt HTTP server's method enum to the upper-case token a client would send, so callers
 * can compare or print a method as plain bytes.
 */
#pragma once
// The method of a request to the test services as it is written on the wire.

#include <QByteArray>
#include <QHttpServerRequest>

inline QByteArray httpMethodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        case QHttpServerRequest::Method::Connect:
            return "CONNECT";
        case QHttpServerRequest::Method::Trace:
            return "TRACE";
        // Any other value of the enum yields UNKNOWN, so the result is never empty.
        default:
            return "UNKNOWN";
    }
}
