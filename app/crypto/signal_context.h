#pragma once
// The Signal library's global context with our crypto provider. One per process, made on the UI thread, and every
// library object must stay on that thread: the library's reference counts are not atomic, so the lock callbacks
// check the thread instead of taking a mutex.

extern "C" {
#include <signal_protocol.h>
}

#include <memory>
#include <thread>

class SignalContext {
public:
    SignalContext();
    ~SignalContext();
    SignalContext(const SignalContext&) = delete;
    SignalContext& operator=(const SignalContext&) = delete;

    // The process's context, created at the first call; it lives while anyone holds it.
    static std::shared_ptr<SignalContext> shared();

    signal_context* get() const { return _ctx; }
    bool onOwnerThread() const { return std::this_thread::get_id() == _owner; }

private:
    signal_context* _ctx = nullptr;
    std::thread::id _owner;
};
