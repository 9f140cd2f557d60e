#pragma once
// The round picture of a person: a coloured circle with an emoji or a person icon, the profile picture over it once
// it has loaded, and an optional presence dot at the lower right. The widget draws a `UserAvatar::Fields` value;
// list delegates paint the same value with `UserAvatar::paint` and repaint their view on
// NetworkImageCache::loaded.

#include "models/presence_status.h"

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class AppUser;
class QPainter;
struct ServerMember;

// The fixed presence colour of `status` (fixed_palette.h).
QColor presenceColor(PresenceStatus status);
// A dot filling `bounds`: the presence colour inside a 2-pixel ring of `ringColor`.
void paintPresenceDot(QPainter& painter, const QRectF& bounds, PresenceStatus status, const QColor& ringColor);

class UserAvatar : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        double radius = 16;
        std::optional<QString> avatarUrl;
        std::optional<QString> avatarEmoji;
        std::optional<std::int64_t> avatarColor;  // signed 32-bit ARGB, see dbIntToColor
        QColor fallbackColor;
        std::optional<PresenceStatus> presence;   // the dot is drawn only when set
        std::optional<QColor> presenceRingColor;  // none: the page background of the theme
    };
    struct PresenceOptions {
        std::optional<PresenceStatus> presence;
        std::optional<QColor> presenceRingColor;
    };

    UserAvatar(double radius, std::optional<QString> avatarUrl, std::optional<QString> avatarEmoji,
               std::optional<std::int64_t> avatarColor, QColor fallbackColor, QWidget* parent = nullptr);
    explicit UserAvatar(Fields fields, QWidget* parent = nullptr);

    // The record's picture, emoji and stored colour; never its presence: a caller that wants the dot passes it.
    //   new UserAvatar(UserAvatar::fromUser(member, accent, 14, {.presence = member.status, .presenceRingColor = bg}))
    static Fields fromUser(const AppUser& user, QColor fallbackColor, double radius, PresenceOptions options = {});
    static Fields fromUser(const ServerMember& member, QColor fallbackColor, double radius,
                           PresenceOptions options = {});

    const Fields& fields() const { return _fields; }
    // Redraws in place (and asks for the new picture when the address changed).
    void setFields(Fields fields);

    // Diameter of the dot for `radius`: radius x 0.75 held to 10..16.
    static double dotDiameter(double radius);
    // The square the avatar needs: the circle plus the dot's 1-pixel overhang at the right and bottom.
    static QSize extent(const Fields& fields);
    // Paints at `topLeft`; `picture` null draws the fallback circle. `palette` gives the page background and the
    // icon colour.
    static void paint(QPainter& painter, QPointF topLeft, const Fields& fields, const QPalette& palette,
                      const QImage& picture);
    // The picture for `fields` if the shared cache holds it, starting its download otherwise.
    static QImage pictureFor(const Fields& fields);

    QSize sizeHint() const override { return extent(_fields); }
    QSize minimumSizeHint() const override { return extent(_fields); }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _fetchPicture();
    Fields _fields;
    QImage _picture;
};
