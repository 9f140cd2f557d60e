#pragma once
// The client's failure types. Every asynchronous operation reports failure by throwing one of these; entry points
// from the event loop (slots, handlers) catch them, so none ever crosses a Qt boundary.

#include <QString>

#include <stdexcept>
#include <string>

class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message) : std::runtime_error(message.toStdString()) {}
    explicit AppError(const std::string& message) : std::runtime_error(message) {}
    explicit AppError(const char* message) : std::runtime_error(message) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A JSON value that is not what the reader expects: wrong type, missing key, malformed text.
class JsonError : public AppError {
    using AppError::AppError;
};

// An operation that did not finish within its time limit.
class TimeoutError : public AppError {
public:
    TimeoutError() : AppError("timed out") {}
    using AppError::AppError;
};

// The secure store or the preferences store could not do what was asked.
class StorageError : public AppError {
    using AppError::AppError;
};
