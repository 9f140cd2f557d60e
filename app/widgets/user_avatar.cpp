/*
 * Draws a person's round avatar from a Fields value, either as a widget or through the static
 * paint that list delegates call. The widget keeps its Fields and the loaded picture.
 * _fetchPicture asks the shared image cache for the address and stores the answer only while that
 * address is still shown. setFields drops the picture and fetches again when the address changes.
 * paint draws the coloured circle, then either the clipped picture or the emoji or person icon,
 * then the presence dot, whose overhang extent accounts for.
 */
#include "widgets/user_avatar.h"

#include "models/app_user.h"
#include "models/color_codec.h"
#include "models/server_member.h"
#include "theme/fixed_palette.h"
#include "theme/theme_provider.h"
#include "widgets/emoji_text.h"
#include "widgets/material_icon.h"
#include "widgets/network_image_cache.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

// offline, and any value the switch does not list, gets the offline colour.
QColor presenceColor(PresenceStatus status) {
    switch (status) {
        case PresenceStatus::online:
            return QColor::fromRgba(fixed_palette::online);
        case PresenceStatus::idle:
            return QColor::fromRgba(fixed_palette::idle);
        case PresenceStatus::dnd:
            return QColor::fromRgba(fixed_palette::doNotDisturb);
        case PresenceStatus::offline:
            break;
    }
    return QColor::fromRgba(fixed_palette::offline);
}

void paintPresenceDot(QPainter& painter, const QRectF& bounds, PresenceStatus status, const QColor& ringColor) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ringColor);
    painter.drawEllipse(bounds);
    painter.setBrush(presenceColor(status));
    // Insetting the inner disc by 2 on each side leaves a 2-pixel ring of the first brush.
    painter.drawEllipse(bounds.adjusted(2, 2, -2, -2));
    painter.restore();
}

namespace {

// An empty string counts as unset, so an empty address or emoji falls through to the next
// fallback.
bool isSet(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

// The container-foreground tone of the theme's accent, the colour avatars put their emoji and icon in: light on a
// dark page, dark on a light one.
QColor avatarForeground(const QPalette& palette) {
    // A list with a transparent ground (the chat's) has no window colour to go by: its text colour tells the theme.
    const QColor ground = palette.color(QPalette::Window);
    // With a transparent window, light text (luminance at least 0.5) means a dark theme. Otherwise
    // a window colour with luminance below 0.5 means a dark theme.
    const bool dark = ground.alpha() == 0
                          ? ThemeProvider::relativeLuminance(palette.color(QPalette::WindowText).rgba()) >= 0.5
                          : ThemeProvider::relativeLuminance(ground.rgba()) < 0.5;
    float h, s, l, a;
    palette.color(QPalette::Highlight).getHslF(&h, &s, &l, &a);
    // Qt reports hue -1 for a grey highlight, and the max turns that into a valid hue of 0.
    return QColor::fromHslF(std::max(h, 0.0f), s, dark ? 0.90f : 0.10f, 1.0f);
}

// Works for any record with avatarUrl, avatarEmoji and avatarColor members. Presence comes only
// from the options.
template <class Record>
UserAvatar::Fields fieldsOf(const Record& r, QColor fallbackColor, double radius, UserAvatar::PresenceOptions o) {
    return {radius, r.avatarUrl, r.avatarEmoji, r.avatarColor, fallbackColor, o.presence, o.presenceRingColor};
}

}  // namespace

UserAvatar::UserAvatar(double radius, std::optional<QString> avatarUrl, std::optional<QString> avatarEmoji,
                       std::optional<std::int64_t> avatarColor, QColor fallbackColor, QWidget* parent)
    : UserAvatar(Fields{radius, std::move(avatarUrl), std::move(avatarEmoji), avatarColor, fallbackColor, {}, {}},
                 parent) {}

UserAvatar::UserAvatar(Fields fields, QWidget* parent) : QWidget(parent), _fields(std::move(fields)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    _fetchPicture();
}

UserAvatar::Fields UserAvatar::fromUser(const AppUser& user, QColor fallbackColor, double radius,
                                        PresenceOptions options) {
    return fieldsOf(user, fallbackColor, radius, options);
}

UserAvatar::Fields UserAvatar::fromUser(const ServerMember& member, QColor fallbackColor, double radius,
                                        PresenceOptions options) {
    return fieldsOf(member, fallbackColor, radius, options);
}

void UserAvatar::setFields(Fields fields) {
    // Both comparisons are made before the move, while the old Fields are still held.
    const bool resized = extent(fields) != extent(_fields);
    const bool newPicture = fields.avatarUrl != _fields.avatarUrl;
    _fields = std::move(fields);
    if (newPicture) {
        // Clearing the picture shows the fallback until the new address answers, instead of the
        // previous picture.
        _picture = QImage();
        _fetchPicture();
    }
    if (resized) updateGeometry();
    update();
}

void UserAvatar::_fetchPicture() {
    if (!isSet(_fields.avatarUrl)) return;
    auto& cache = NetworkImageCache::shared();
    const QString url = *_fields.avatarUrl;
    cache.request(url, this, [this, url](const QImage& image) {
        // An answer for an address this avatar no longer shows is dropped.
        if (_fields.avatarUrl != url) return;
        _picture = image;
        update();
    });
}

QImage UserAvatar::pictureFor(const Fields& fields) {
    if (!isSet(fields.avatarUrl)) return {};
    auto& cache = NetworkImageCache::shared();
    QImage image = cache.cached(*fields.avatarUrl);
    // On a miss, the download starts and a null image is returned, so the caller paints the
    // fallback for now.
    if (image.isNull()) cache.request(*fields.avatarUrl);
    return image;
}

double UserAvatar::dotDiameter(double radius) {
    // Radius 16 gives 12. Radius 8 gives 6, which is raised to 10. Radius 30 gives 22.5, which is
    // capped at 16.
    return std::clamp(radius * 0.75, 10.0, 16.0);
}

QSize UserAvatar::extent(const Fields& fields) {
    // Radius 16 with a dot gives ceil(33) = 33 pixels, and 32 without one. Radius 13.3 with a dot
    // gives ceil(27.6) = 28.
    const int side = int(std::ceil(fields.radius * 2 + (fields.presence ? 1 : 0)));
    return {side, side};
}

void UserAvatar::paint(QPainter& painter, QPointF topLeft, const Fields& f, const QPalette& palette,
                       const QImage& picture) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double d = f.radius * 2;
    const QRectF circle(topLeft, QSizeF(d, d));
    painter.setPen(Qt::NoPen);
    // A stored colour is used as it is, fully transparent included; only a missing one falls back.
    painter.setBrush(f.avatarColor ? dbIntToColor(*f.avatarColor) : f.fallbackColor);
    painter.drawEllipse(circle);

    // A picture is ignored when the address is unset, so a stale image passed in cannot show.
    if (!picture.isNull() && isSet(f.avatarUrl)) {
        QPainterPath clip;
        clip.addEllipse(circle);
        painter.setClipPath(clip);
        // Cover the circle, cutting the longer side.
        const QSizeF scaled = QSizeF(picture.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(circle.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        painter.drawImage(target, picture);
        painter.setClipping(false);
    } else {
        const QColor fg = avatarForeground(palette);
        if (isSet(f.avatarEmoji)) {
            QFont font = emoji_text::fontFor(*f.avatarEmoji, painter.font());
            // Radius 16 gives an emoji 18 pixels high. The max keeps tiny radii at least 1.
            font.setPixelSize(std::max(1, int(std::lround(f.radius * 1.1))));
            painter.setFont(font);
            painter.setPen(fg);
            painter.drawText(circle, Qt::AlignCenter, *f.avatarEmoji);
        } else {
            const int size = std::max(1, int(std::lround(f.radius)));
            // The icon is rendered at the device ratio, and its logical size is found by dividing
            // its pixel size by that ratio, so it stays sharp on high-density screens.
            const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            const QPixmap icon = MaterialIcon::pixmap(icons::person, fg, size, dpr);
            const QSizeF logical = QSizeF(icon.size()) / icon.devicePixelRatio();
            painter.drawPixmap(QRectF(circle.center() - QPointF(logical.width() / 2, logical.height() / 2), logical),
                               icon, QRectF(icon.rect()));
        }
    }

    if (f.presence) {
        const double dot = dotDiameter(f.radius);
        // Its right and bottom edges stand 1 pixel outside the circle's bounds.
        const QRectF bounds(topLeft + QPointF(d + 1 - dot, d + 1 - dot), QSizeF(dot, dot));
        paintPresenceDot(painter, bounds, *f.presence, f.presenceRingColor.value_or(palette.color(QPalette::Window)));
    }
    painter.restore();
}

void UserAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QPointF(0, 0), _fields, palette(), _picture);
}

void UserAvatar::mouseReleaseEvent(QMouseEvent* event) {
    // A press that is dragged off the avatar and released outside does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}
