#include "widgets/network_image_cache.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

namespace {
constexpr qint64 kReadChunkBytes = 64 * 1024;

// Moves what the reply holds into `body`; false, leaving the rest unread, once the body would pass `cap`.
bool takeWithinCap(QNetworkReply* reply, QByteArray& body, qint64 cap) {
    const qint64 waiting = reply->bytesAvailable();
    if (waiting <= 0) return true;
    if (body.size() + waiting > cap) return false;
    body += reply->read(waiting);
    return true;
}

bool isAllowedRedirect(const QUrl& from, const QUrl& to) {
    if (!NetworkImageCache::isFetchable(to.toString())) return false;
    return !(from.scheme().toLower() == u"https" && to.scheme().toLower() == u"http");
}

// Cache costs are counted in KiB so that a large cap fits QCache's int.
int costOf(const QImage& image) {
    return int(std::max<qint64>(1, image.sizeInBytes() / 1024));
}
}  // namespace

NetworkImageCache::NetworkImageCache(Limits limits, QObject* parent)
    : QObject(parent), _limits(limits), _network(new QNetworkAccessManager(this)) {
    _images.setMaxCost(int(std::max<qint64>(1, _limits.maxCachedBytes / 1024)));
}

NetworkImageCache::~NetworkImageCache() {
    // Replies finishing while the manager goes must not call back into a half-destroyed cache.
    for (QNetworkReply* reply : _network->findChildren<QNetworkReply*>()) reply->disconnect(this);
}

NetworkImageCache& NetworkImageCache::shared() {
    static QPointer<NetworkImageCache> instance;
    if (!instance) instance = new NetworkImageCache(QCoreApplication::instance());
    return *instance;
}

bool NetworkImageCache::isFetchable(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

QImage NetworkImageCache::cached(const QString& url) const {
    const QImage* image = _images.object(url);
    return image ? *image : QImage();
}

void NetworkImageCache::request(const QString& url, QObject* receiver, std::function<void(const QImage&)> onLoaded) {
    if (const QImage* image = _images.object(url)) {
        if (onLoaded) onLoaded(*image);
        return;
    }
    if (_failed.contains(url)) return;
    if (auto it = _pending.find(url); it != _pending.end()) {
        if (onLoaded) it->push_back({receiver != nullptr, receiver, std::move(onLoaded)});
        return;
    }
    if (!isFetchable(url)) {
        _rememberFailure(url);
        return;
    }
    auto& waiters = _pending[url];
    if (onLoaded) waiters.push_back({receiver != nullptr, receiver, std::move(onLoaded)});

    QNetworkRequest req{QUrl(url)};
    // Every redirect is checked here: http and https only, and never from https down to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    req.setMaximumRedirectsAllowed(5);
    req.setTransferTimeout(30000);
    QNetworkReply* reply = _network->get(req);
    reply->setProperty("imageUrl", url);
    // The network layer holds no more than this much that was not read yet, so the body is counted as it comes.
    reply->setReadBufferSize(kReadChunkBytes);
    auto body = std::make_shared<QByteArray>();
    const qint64 cap = _limits.maxDownloadBytes;
    connect(reply, &QNetworkReply::redirected, this, [reply](const QUrl& target) {
        if (isAllowedRedirect(reply->url(), target)) {
            Q_EMIT reply->redirectAllowed();
        } else {
            reply->setProperty("refused", true);
            reply->abort();
        }
    });
    // An announced length above the cap ends the download before its body; a body that grows past the cap ends it
    // as soon as the bytes are read, so no more than the cap is ever held.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, cap] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap) {
            reply->setProperty("refused", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, cap] {
        if (!takeWithinCap(reply, *body, cap)) {
            reply->setProperty("refused", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body] {
        if (!takeWithinCap(reply, *body, _limits.maxDownloadBytes)) reply->setProperty("refused", true);
        _finish(reply, std::move(*body));
    });
}

void NetworkImageCache::_finish(QNetworkReply* reply, QByteArray bytes) {
    reply->deleteLater();
    const QString url = reply->property("imageUrl").toString();
    auto waiters = _pending.take(url);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QImage image;
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 &&
        !reply->property("refused").toBool())
        image = _decode(bytes);
    if (image.isNull()) {
        _rememberFailure(url);
        Q_EMIT failed(url);
        return;
    }
    _images.insert(url, new QImage(image), costOf(image));
    for (auto& w : waiters)
        if (!w.bound || w.receiver) w.onLoaded(image);
    Q_EMIT loaded(url);
}

QImage NetworkImageCache::_decode(const QByteArray& bytes) const {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // A small file can announce enormous dimensions; decode such a picture at a bounded size instead.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > _limits.maxSide || size.height() > _limits.maxSide))
        reader.setScaledSize(size.scaled(_limits.maxSide, _limits.maxSide, Qt::KeepAspectRatio));
    return reader.read();
}

void NetworkImageCache::_rememberFailure(const QString& url) {
    if (_failed.contains(url)) return;
    _failed.insert(url);
    _failedOrder.push_back(url);
    while (int(_failedOrder.size()) > _limits.maxRememberedFailures) {
        _failed.remove(_failedOrder.front());
        _failedOrder.pop_front();
    }
}
