#include "screens/home/own_avatar.h"

#include "screens/home/presence_dot.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"
#include "widgets/user_avatar.h"

#include <QPainter>

namespace {
constexpr int kAvatarSide = 2 * OwnAvatar::kRadius;
}

OwnAvatar::OwnAvatar(QWidget* parent) : TapTarget(parent), _dot(new PresenceDot(this)) {
    setFixedSize(kAvatarSide, kAvatarSide);
    connect(this, &TapTarget::clicked, this, &OwnAvatar::profileTapped);
    _dot->move(kAvatarSide - PresenceDot::kSize, kAvatarSide - PresenceDot::kSize);
    _dot->hide();
    connect(_dot, &PresenceDot::clicked, this, &OwnAvatar::statusTapped);
}

void OwnAvatar::refresh(const std::optional<AppUser>& user, const ThemeTokens& tokens,
                        std::optional<PresenceStatus> shownStatus) {
    _tokens = tokens;
    _signedIn = user.has_value();
    _dot->setVisible(_signedIn);
    if (user) {
        UserAvatar::Fields fields = UserAvatar::fromUser(*user, QColor::fromRgba(tokens.accent), kRadius);
        if (auto* shown = qobject_cast<UserAvatar*>(_avatar)) {
            shown->setFields(std::move(fields));
        } else {
            _avatar = new UserAvatar(std::move(fields), this);
            _avatar->setGeometry(rect());
            _avatar->show();
        }
    } else {
        delete _avatar;
        _avatar = nullptr;
    }
    if (user) {
        _dot->setStatus(shownStatus.value_or(user->status));
        _dot->setRingColor(QColor::fromRgba(tokens.background0));
    }
    _dot->raise();
    QWidget::update();
}

void OwnAvatar::paintEvent(QPaintEvent*) {
    if (_avatar) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(_tokens.accent));
    p.drawEllipse(rect());
    const QPixmap glyph =
        MaterialIcon::pixmap(icons::person, ThemeProvider::textOn(argb(_tokens.accent)), 24, devicePixelRatioF());
    p.drawPixmap(QPointF((kAvatarSide - 24) / 2.0, (kAvatarSide - 24) / 2.0), glyph);
}
