#pragma once
// One text encrypted for one device: what the sender puts into a message's "ciphers" list.

#include <QString>

struct OutgoingCipher {
    // The recipient device's id.
    QString deviceId;
    // "prekey" while the session is not yet answered by the peer (protocol message type 3), else "whisper".
    QString messageType;
    // Base64 of the serialised protocol message.
    QString ciphertext;
};
