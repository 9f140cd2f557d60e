// A device's key bundle as the service hands it out (JSON text): it either reads as a library bundle that carries
// what the body said, or fails with JsonError or SignalError; nothing else may escape.
#include "core/errors.h"
#include "core/json.h"
#include "crypto/key_bundle.h"
#include "crypto/signal_context.h"
#include "crypto/signal_error.h"
#include "fuzz_input.h"

extern "C" {
#include <session_pre_key.h>
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::shared_ptr<SignalContext> context = SignalContext::shared();
    Json body;
    try {
        body = json::parse(fuzz::bytes(data, size));
    } catch (const JsonError&) {
        return 0;
    }
    SigRef<session_pre_key_bundle> bundle;
    try {
        bundle = key_bundle::read(body, 7, context->get());
    } catch (const JsonError&) {
        return 0;
    } catch (const SignalError&) {
        return 0;
    }
    fuzz::check(bool(bundle), "no bundle and no failure");
    fuzz::check(session_pre_key_bundle_get_device_id(bundle.get()) == 7, "the device number was lost");
    fuzz::check(std::int64_t(session_pre_key_bundle_get_registration_id(bundle.get())) ==
                    json::requireInt(body, "registrationId"),
                "the registration id changed");
    fuzz::check(std::int64_t(session_pre_key_bundle_get_signed_pre_key_id(bundle.get())) ==
                    json::requireInt(body, "signedPreKeyId"),
                "the signed pre-key id changed");
    const bool oneTime = json::find(body, "oneTimePreKey") != nullptr;
    fuzz::check((session_pre_key_bundle_get_pre_key(bundle.get()) != nullptr) == oneTime,
                "the one-time pre-key appeared or went missing");
    return 0;
}
