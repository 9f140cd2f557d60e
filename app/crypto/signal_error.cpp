/*
 * Turns the library's result codes into readable names and into SignalError exceptions carrying
 * the code.
 */
#include "crypto/signal_error.h"

extern "C" {
#include <signal_protocol.h>
}

std::string SignalError::codeName(int code) {
    switch (code) {
        case SG_ERR_NOMEM:
            return "out of memory";
        case SG_ERR_INVAL:
            return "invalid argument";
        case SG_ERR_UNKNOWN:
            return "unknown error";
        case SG_ERR_DUPLICATE_MESSAGE:
            return "duplicate message";
        case SG_ERR_INVALID_KEY:
            return "invalid key";
        case SG_ERR_INVALID_KEY_ID:
            return "invalid key id";
        case SG_ERR_INVALID_MAC:
            return "invalid MAC";
        case SG_ERR_INVALID_MESSAGE:
            return "invalid message";
        case SG_ERR_INVALID_VERSION:
            return "invalid version";
        case SG_ERR_LEGACY_MESSAGE:
            return "legacy message";
        case SG_ERR_NO_SESSION:
            return "no session";
        case SG_ERR_STALE_KEY_EXCHANGE:
            return "stale key exchange";
        case SG_ERR_UNTRUSTED_IDENTITY:
            return "untrusted identity";
        case SG_ERR_VRF_SIG_VERIF_FAILED:
            return "signature verification failed";
        case SG_ERR_INVALID_PROTO_BUF:
            return "malformed protocol buffer";
        default:
            // An unlisted code falls back to "error " followed by its number.
            return "error " + std::to_string(code);
    }
}

// Zero and positive results pass through unchanged, so counts the library returns reach the
// caller. E.g. check(SG_ERR_NOMEM, "serialise pre-key") throws with code SG_ERR_NOMEM and the
// message "serialise pre-key: out of memory".
int SignalError::check(int rc, const char* what) {
    if (rc < 0) throw SignalError(rc, std::string(what) + ": " + codeName(rc));
    return rc;
}
