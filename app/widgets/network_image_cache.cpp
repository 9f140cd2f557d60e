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
    : QObject(parent), limits_(limits), network_(new QNetworkAccessManager(this)) {
    images_.setMaxCost(int(std::max<qint64>(1, limits_.maxCachedBytes / 1024)));
}

NetworkImageCache::~NetworkImageCache() {
    // Replies finishing while the manager goes must not call back into a half-destroyed cache.
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) reply->disconnect(this);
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
    const QImage* image = images_.object(url);
    return image ? *image : QImage();
}

void NetworkImageCache::request(const QString& url, QObject* receiver, std::function<void(const QImage&)> onLoaded) {
    if (const QImage* image = images_.object(url)) {
        if (onLoaded) onLoaded(*image);
        return;
    }
    if (failed_.contains(url)) return;
    if (auto it = pending_.find(url); it != pending_.end()) {
        if (onLoaded) it->push_back({receiver != nullptr, receiver, std::move(onLoaded)});
        return;
    }
    if (!isFetchable(url)) {
        rememberFailure(url);
        return;
    }
    auto& waiters = pending_[url];
    if (onLoaded) waiters.push_back({receiver != nullptr, receiver, std::move(onLoaded)});

    QNetworkRequest req{QUrl(url)};
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(5);
    req.setTransferTimeout(30000);
    QNetworkReply* reply = network_->get(req);
    reply->setProperty("imageUrl", url);
    const qint64 cap = limits_.maxDownloadBytes;
    // The announced length and the bytes received so far are both held to the cap, so an endless or oversized body
    // is cut off early instead of filling memory.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply, cap](qint64 received, qint64 total) {
        if (received > cap || total > cap) {
            reply->setProperty("overCap", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void NetworkImageCache::finish(QNetworkReply* reply) {
    reply->deleteLater();
    const QString url = reply->property("imageUrl").toString();
    auto waiters = pending_.take(url);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QImage image;
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 &&
        !reply->property("overCap").toBool()) {
        const QByteArray bytes = reply->readAll();
        if (bytes.size() <= limits_.maxDownloadBytes) image = decode(bytes);
    }
    if (image.isNull()) {
        rememberFailure(url);
        Q_EMIT failed(url);
        return;
    }
    images_.insert(url, new QImage(image), costOf(image));
    for (auto& w : waiters)
        if (!w.bound || w.receiver) w.onLoaded(image);
    Q_EMIT loaded(url);
}

QImage NetworkImageCache::decode(const QByteArray& bytes) const {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // A small file can announce enormous dimensions; decode such a picture at a bounded size instead.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > limits_.maxSide || size.height() > limits_.maxSide))
        reader.setScaledSize(size.scaled(limits_.maxSide, limits_.maxSide, Qt::KeepAspectRatio));
    return reader.read();
}

void NetworkImageCache::rememberFailure(const QString& url) {
    if (failed_.contains(url)) return;
    failed_.insert(url);
    failedOrder_.push_back(url);
    while (int(failedOrder_.size()) > limits_.maxRememberedFailures) {
        failed_.remove(failedOrder_.front());
        failedOrder_.pop_front();
    }
}
