#include "screens/home/own_avatar.h"

#include "screens/home/presence_dot.h"
#include "widgets/material_icon.h"
#include "widgets/user_avatar.h"

#include <QPainter>

namespace {
constexpr int kAvatarSide = 2 * OwnAvatar::kRadius;
}

OwnAvatar::OwnAvatar(QWidget* parent) : TapTarget(parent), dot_(new PresenceDot(this)) {
    setFixedSize(kAvatarSide, kAvatarSide);
    connect(this, &TapTarget::clicked, this, &OwnAvatar::profileTapped);
    dot_->move(kAvatarSide - PresenceDot::kSize, kAvatarSide - PresenceDot::kSize);
    dot_->hide();
    connect(dot_, &PresenceDot::clicked, this, &OwnAvatar::statusTapped);
}

void OwnAvatar::refresh(const std::optional<AppUser>& user, const ThemeTokens& tokens,
                        std::optional<PresenceStatus> shownStatus) {
    tokens_ = tokens;
    signedIn_ = user.has_value();
    dot_->setVisible(signedIn_);
    if (user) {
        UserAvatar::Fields fields = UserAvatar::fromUser(*user, QColor::fromRgba(tokens.accent), kRadius);
        if (auto* shown = qobject_cast<UserAvatar*>(avatar_)) {
            shown->setFields(std::move(fields));
        } else {
            avatar_ = new UserAvatar(std::move(fields), this);
            avatar_->setGeometry(rect());
            avatar_->show();
        }
    } else {
        delete avatar_;
        avatar_ = nullptr;
    }
    if (user) {
        dot_->setStatus(shownStatus.value_or(user->status));
        dot_->setRingColor(QColor::fromRgba(tokens.background0));
    }
    dot_->raise();
    QWidget::update();
}

void OwnAvatar::paintEvent(QPaintEvent*) {
    if (avatar_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(tokens_.accent));
    p.drawEllipse(rect());
    const QPixmap glyph = MaterialIcon::pixmap(icons::person, Qt::white, 24, devicePixelRatioF());
    p.drawPixmap(QPointF((kAvatarSide - 24) / 2.0, (kAvatarSide - 24) / 2.0), glyph);
}
