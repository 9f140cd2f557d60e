#pragma once
// Where the client may send a token or a password: over TLS (https, wss) to any host, in the clear (http, ws) only
// to this machine, where the local reference service of a development set-up runs. A release build gets TLS
// addresses only (the configure step refuses others); this is the client's own check for every other address.

#include <QString>
#include <QUrl>

namespace secure_transport {

// 127.0.0.0/8, ::1 (also as ::ffff:127.x.y.z) and the name "localhost".
bool isLoopbackHost(const QString& host);
// True for an https or wss address, and for an http or ws address of this machine.
bool maySendSecrets(const QUrl& url);

}  // namespace secure_transport
