#pragma once
// What a REST operation gives back: the status and the decoded JSON body (null when the body was empty or not
// JSON). A reply with a status outside 200..299 is thrown as ApiError; no reply at all is NetworkError.

#include "core/errors.h"
#include "core/json.h"

struct ApiResponse {
    int status = 0;
    Json body;
};

class ApiError : public AppError {
public:
    ApiError(int status, Json body, const QString& message)
        : AppError(message), status(status), body(std::move(body)) {}
    int status;
    Json body;
    // The service's error code ("error") and reason ("reason"), when the body carries them.
    QString code() const;
    QString reason() const;
};

// The request got no reply: connection refused, name resolution, TLS, or a time-out.
class NetworkError : public AppError {
    using AppError::AppError;
};
