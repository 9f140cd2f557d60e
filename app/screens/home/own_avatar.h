#pragma once
// The signed-in user's avatar at the foot of the server rail, radius 22, with the presence dot at its lower right.
// A click on the dot asks for the status menu; a click elsewhere on the avatar asks for the own profile.

#include "models/app_user.h"
#include "screens/home/tap_target.h"
#include "theme/theme_tokens.h"

#include <optional>

class PresenceDot;

class OwnAvatar : public TapTarget {
    Q_OBJECT
public:
    static constexpr int kRadius = 22;

    explicit OwnAvatar(QWidget* parent = nullptr);
    // `shownStatus` is what the dot shows (the status the user picked); none: the record's own.
    void refresh(const std::optional<AppUser>& user, const ThemeTokens& tokens,
                 std::optional<PresenceStatus> shownStatus = std::nullopt);
    PresenceDot* dot() const { return _dot; }
    QWidget* avatar() const { return _avatar; }

Q_SIGNALS:
    void profileTapped();
    void statusTapped();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _avatar = nullptr;  // the user's avatar; none without a user, when the plain circle is painted
    PresenceDot* _dot;
    ThemeTokens _tokens;
    bool _signedIn = false;
};
