/*
 * Creates the process's Signal context and installs the crypto provider and thread-checking lock
 * callbacks. shared() keeps only a weak reference: the context lives while some caller holds it,
 * and the next call after all have let go makes a new one.
 */
#include "crypto/signal_context.h"

#include "crypto/crypto_provider.h"
#include "crypto/signal_error.h"

#include <QtGlobal>

namespace {
void lockFn(void* userData) {
    // The check is an assertion only; Q_UNUSED keeps builds without asserts free of an
    // unused-parameter warning.
    Q_ASSERT_X(static_cast<SignalContext*>(userData)->onOwnerThread(), "SignalContext",
               "Signal library used off its thread");
    Q_UNUSED(userData);
}
void unlockFn(void*) {}
}  // namespace

// The owner is the constructing thread. The context gets this as user data, which lockFn casts
// back.
SignalContext::SignalContext() : _owner(std::this_thread::get_id()) {
    SignalError::check(signal_context_create(&_ctx, this), "signal context");
    signal_crypto_provider provider = CryptoProvider::table();
    SignalError::check(signal_context_set_crypto_provider(_ctx, &provider), "crypto provider");
    SignalError::check(signal_context_set_locking_functions(_ctx, lockFn, unlockFn), "locking functions");
}

SignalContext::~SignalContext() {
    signal_context_destroy(_ctx);
}

std::shared_ptr<SignalContext> SignalContext::shared() {
    static std::weak_ptr<SignalContext> current;
    auto ctx = current.lock();
    if (!ctx) {
        ctx = std::make_shared<SignalContext>();
        current = ctx;
    }
    return ctx;
}
