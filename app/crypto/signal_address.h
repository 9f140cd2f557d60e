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
    SignalAddress(std::string name, int32_t deviceId) : _name(std::move(name)) {
        _addr.name = _name.data();
        _addr.name_len = _name.size();
        _addr.device_id = deviceId;
    }
    SignalAddress(const SignalAddress&) = delete;
    SignalAddress& operator=(const SignalAddress&) = delete;

    const signal_protocol_address* get() const { return &_addr; }
    const std::string& name() const { return _name; }
    int32_t deviceId() const { return _addr.device_id; }

private:
    std::string _name;
    signal_protocol_address _addr{};
};
