#pragma once
// Keeps C++ exceptions from unwinding through the Signal library. A store callback runs inside `run`: a failure is
// remembered and turned into a result code, and the caller of the library rethrows the remembered failure once the
// library has returned (the library itself only passes codes on, so texts such as "no such prekey 7" would be lost).

#include "crypto/signal_error.h"

#include <exception>

class CallbackGuard {
public:
    // A code outside the library's own range, for failures that are not the library's (storage, decoding).
    static constexpr int kStoreFailure = -10001;

    template <class F>
    int run(F&& f) noexcept {
        try {
            return f();
        } catch (const SignalError& e) {
            _keep();
            return e.code();
        } catch (...) {
            _keep();
            return kStoreFailure;
        }
    }

    void clear() { _first = nullptr; }
    bool failed() const { return _first != nullptr; }
    void rethrowIfFailed() {
        if (!_first) return;
        auto e = std::exchange(_first, nullptr);
        std::rethrow_exception(e);
    }

private:
    void _keep() {
        if (!_first) _first = std::current_exception();
    }
    std::exception_ptr _first;
};
