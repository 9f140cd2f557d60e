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
            keep();
            return e.code();
        } catch (...) {
            keep();
            return kStoreFailure;
        }
    }

    void clear() { first_ = nullptr; }
    bool failed() const { return first_ != nullptr; }
    void rethrowIfFailed() {
        if (!first_) return;
        auto e = std::exchange(first_, nullptr);
        std::rethrow_exception(e);
    }

private:
    void keep() {
        if (!first_) first_ = std::current_exception();
    }
    std::exception_ptr first_;
};
