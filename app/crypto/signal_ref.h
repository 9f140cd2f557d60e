#pragma once
// Owning handles for the Signal library's C objects.
//
// The library's objects (keys, records, messages, bundles) are reference counted, start with one reference and
// count without atomics, so they must stay on the thread that made them. Constructors, deserialisers and
// generators hand over one reference; getters lend a pointer that must not be released (take `share` to keep it
// beyond its parent). Buffers are not counted: whoever got one from a serialiser frees it. Builders and ciphers
// keep the address pointer they were made with, so the address must outlive them (see SignalAddress).

extern "C" {
#include <signal_protocol.h>
}

#include <QByteArray>

#include <memory>
#include <utility>

template <class T>
class SigRef {
public:
    SigRef() = default;
    // Adopts the one reference that a library call handed over.
    explicit SigRef(T* owned) : _p(owned) {}
    // Adds a reference to a lent pointer.
    static SigRef share(T* lent) {
        if (lent) signal_type_ref(reinterpret_cast<signal_type_base*>(lent));
        return SigRef(lent);
    }
    SigRef(const SigRef& o) : _p(o._p) {
        if (_p) signal_type_ref(_base());
    }
    SigRef& operator=(const SigRef& o) {
        SigRef t(o);
        swap(t);
        return *this;
    }
    SigRef(SigRef&& o) noexcept : _p(std::exchange(o._p, nullptr)) {}
    SigRef& operator=(SigRef&& o) noexcept {
        SigRef t(std::move(o));
        swap(t);
        return *this;
    }
    ~SigRef() { reset(); }

    void reset() {
        if (_p) signal_type_unref(_base());
        _p = nullptr;
    }
    // For the library's out-parameters: releases what is held and lends the slot.
    T** out() {
        reset();
        return &_p;
    }
    T* get() const { return _p; }
    explicit operator bool() const { return _p != nullptr; }
    void swap(SigRef& o) noexcept { std::swap(_p, o._p); }

private:
    signal_type_base* _base() const { return reinterpret_cast<signal_type_base*>(_p); }
    T* _p = nullptr;
};

// Buffers may hold key material, so they are wiped before they are freed.
struct SigBufferFree {
    void operator()(signal_buffer* b) const { signal_buffer_bzero_free(b); }
};
using SigBuffer = std::unique_ptr<signal_buffer, SigBufferFree>;

inline QByteArray bytesOf(const signal_buffer* b) {
    if (!b) return {};
    return QByteArray(reinterpret_cast<const char*>(signal_buffer_const_data(b)), qsizetype(signal_buffer_len(b)));
}
// Takes over a buffer that a serialiser produced and copies its bytes out.
inline QByteArray takeBytes(signal_buffer* b) {
    SigBuffer owner(b);
    return bytesOf(b);
}
