/*
 * Decides whether a URL may carry secrets: https or wss to any host, and http or ws only to a
 * loopback host. A loopback host is the name "localhost" or a parsed IPv4 or IPv6 loopback
 * address.
 */
#include "core/secure_transport.h"

#include <QHostAddress>

bool secure_transport::isLoopbackHost(const QString& host) {
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    if (!address.setAddress(host)) return false;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) return QHostAddress(v4).isLoopback();
    return address.isLoopback();
}

bool secure_transport::maySendSecrets(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https" || scheme == u"wss") return true;
    if (scheme == u"http" || scheme == u"ws") return isLoopbackHost(url.host());
    return false;
}
