#pragma once
// A protocol address that owns its name bytes. Builders and ciphers keep the address pointer rather than a copy, so
// an address lives at least as long as every builder or cipher made with it; it cannot be copied or moved, since
// the C struct points into its own name.

extern "C" {
#include <signal_protocol.h>
}

#include <cstdint>
#include <string>

class SignalAddress {
public:
    SignalAddress(std::string name, int32_t deviceId) : name_(std::move(name)) {
        addr_.name = name_.data();
        addr_.name_len = name_.size();
        addr_.device_id = deviceId;
    }
    SignalAddress(const SignalAddress&) = delete;
    SignalAddress& operator=(const SignalAddress&) = delete;

    const signal_protocol_address* get() const { return &addr_; }
    const std::string& name() const { return name_; }
    int32_t deviceId() const { return addr_.device_id; }

private:
    std::string name_;
    signal_protocol_address addr_{};
};
