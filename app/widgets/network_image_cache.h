#pragma once
// The client's one loader of pictures named by records (avatars, server icons, wallpapers): http and https only (a
// redirect too, and never from https down to http), a cap on the bytes of one download counted while it is read, a
// bounded in-memory cache, one download per address however many widgets ask, and failures remembered for the rest
// of the run and never reported. A widget asks for an address, draws its own
// fallback meanwhile, and is called back once the picture is there; a callback whose receiver is gone is skipped.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

class NetworkImageCache : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxDownloadBytes = 8 * 1024 * 1024;
        qint64 maxCachedBytes = 64 * 1024 * 1024;  // decoded pixels
        int maxSide = 2048;                        // larger pictures are scaled down while decoding
        int maxRememberedFailures = 1024;
    };

    explicit NetworkImageCache(Limits limits, QObject* parent = nullptr);
    explicit NetworkImageCache(QObject* parent = nullptr) : NetworkImageCache(Limits{}, parent) {}
    ~NetworkImageCache() override;

    // The process-wide instance, owned by the application object.
    static NetworkImageCache& shared();

    // The picture when it is in the cache, else a null image (loading, failed or never asked for).
    QImage cached(const QString& url) const;
    bool hasFailed(const QString& url) const { return _failed.contains(url); }
    bool isLoading(const QString& url) const { return _pending.contains(url); }

    // Starts the download of `url` unless it is cached, failed or already running. `onLoaded` runs once the picture
    // is there (at once when it is cached), unless `receiver` was given and is gone by then; it never runs for a
    // failure.
    void request(const QString& url, QObject* receiver, std::function<void(const QImage&)> onLoaded);
    void request(const QString& url) { request(url, nullptr, {}); }

    // Only "http" and "https" addresses with a host are ever fetched.
    static bool isFetchable(const QString& url);

Q_SIGNALS:
    void loaded(const QString& url);
    void failed(const QString& url);

private:
    struct Waiter {
        bool bound;  // a waiter given a receiver is skipped once that receiver is gone
        QPointer<QObject> receiver;
        std::function<void(const QImage&)> onLoaded;
    };
    void _finish(QNetworkReply* reply, QByteArray bytes);
    void _rememberFailure(const QString& url);
    QImage _decode(const QByteArray& bytes) const;

    Limits _limits;
    QNetworkAccessManager* _network;
    QCache<QString, QImage> _images;
    QHash<QString, std::vector<Waiter>> _pending;
    QSet<QString> _failed;
    std::deque<QString> _failedOrder;  // oldest first, so the memory of failures stays bounded
};
