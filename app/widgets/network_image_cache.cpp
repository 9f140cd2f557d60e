#include "widgets/network_image_cache.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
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
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(5);
    req.setTransferTimeout(30000);
    QNetworkReply* reply = _network->get(req);
    reply->setProperty("imageUrl", url);
    const qint64 cap = _limits.maxDownloadBytes;
    // The announced length and the bytes received so far are both held to the cap, so an endless or oversized body
    // is cut off early instead of filling memory.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply, cap](qint64 received, qint64 total) {
        if (received > cap || total > cap) {
            reply->setProperty("overCap", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { _finish(reply); });
}

void NetworkImageCache::_finish(QNetworkReply* reply) {
    reply->deleteLater();
    const QString url = reply->property("imageUrl").toString();
    auto waiters = _pending.take(url);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QImage image;
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 &&
        !reply->property("overCap").toBool()) {
        const QByteArray bytes = reply->readAll();
        if (bytes.size() <= _limits.maxDownloadBytes) image = _decode(bytes);
    }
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
