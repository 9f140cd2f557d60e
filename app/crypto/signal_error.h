#pragma once
// A failure reported by the Signal library, or by one of our stores in the library's terms (an unknown key id).

#include "core/errors.h"

class SignalError : public AppError {
public:
    SignalError(int code, const std::string& message) : AppError(message), _code(code) {}
    // The library's (negative) result code, e.g. SG_ERR_INVALID_KEY_ID or SG_ERR_UNTRUSTED_IDENTITY.
    int code() const { return _code; }

    // The library's name for a result code.
    static std::string codeName(int code);
    // Returns a non-negative result; throws a SignalError naming `what` for a negative one.
    static int check(int rc, const char* what);

private:
    int _code;
};
