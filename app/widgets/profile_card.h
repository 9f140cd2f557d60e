#pragma once
// The card that presents one user: banner, avatar with its presence dot, name and pronouns, handle, custom status,
// badges, "about me", the membership date and the caller's action buttons. The compact variant is the profile
// pop-up's; the full one the profile page's and the editing preview's. It takes the width its parent gives it and is
// as tall as its content; it draws its fields and keeps nothing else.

#include "models/app_user.h"
#include "theme/theme_tokens.h"

#include <QLayout>
#include <QWidget>

#include <optional>
#include <vector>

class ElidedLabel;
class QLabel;

class ProfileCard : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of the action widgets. A presence of none shows the record's own status.
    ProfileCard(AppUser user, ThemeTokens tokens, std::optional<PresenceStatus> presence, std::vector<QWidget*> actions,
                bool compact, QWidget* parent = nullptr);

    const AppUser& user() const { return _user; }
    bool compact() const { return _compact; }
    PresenceStatus shownPresence() const { return _presence.value_or(_user.status); }

    // Only wrapping text (the bio) makes the height follow the width. A layout asks the card's own layout for the
    // height once the card says it has one, and that layout has none without the bio: the card would get no height.
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _retranslate();

    AppUser _user;
    ThemeTokens _tokens;
    std::optional<PresenceStatus> _presence;
    bool _compact;
    QLabel* _aboutHeading = nullptr;
    QLabel* _sinceHeading = nullptr;
};
