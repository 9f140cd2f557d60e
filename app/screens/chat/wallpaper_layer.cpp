#include "screens/chat/wallpaper_layer.h"

#include "widgets/network_image_cache.h"

#include <QPainter>

WallpaperLayer::WallpaperLayer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chat_wallpaper"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void WallpaperLayer::setWallpaper(const std::optional<QString>& url, double opacity) {
    const QString next = url.value_or(QString());
    // Painted again only when it changed: it covers the whole view, and a step of another slider leaves it alone.
    const bool changed = next != _url || opacity != _opacity;
    _opacity = opacity;
    if (next != _url) {
        _url = next;
        if (!_url.isEmpty()) NetworkImageCache::shared().request(_url, this, [this](const QImage&) { update(); });
    }
    setVisible(!_url.isEmpty());
    if (changed) update();
}

void WallpaperLayer::paintEvent(QPaintEvent*) {
    if (_url.isEmpty()) return;
    const QImage picture = NetworkImageCache::shared().cached(_url);
    if (picture.isNull()) return;
    QPainter p(this);
    p.setOpacity(_opacity);
    // Cover: the picture fills the area, cut at the sides that overflow.
    const QSizeF scaled = QSizeF(picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF target(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, picture);
}
