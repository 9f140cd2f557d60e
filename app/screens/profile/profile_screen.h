#pragma once
// The profile page of one user: the full profile card and what one can do with that user — for the own profile the
// way into profile editing, for anyone else the friendship action that follows AppState's friend list and "Message".
// The record is fetched from the service when the page opens and again after each return from editing.

#include "models/app_user.h"
#include "screens/page_frame.h"

#include "widgets/tap_action.h"

#include <qcoro/qcorotask.h>

#include <optional>

class ProfileCard;
class LoadingStack;
class QLabel;
class QPushButton;
class QVBoxLayout;
struct AppContext;

class ProfileScreen : public PageFrame {
    Q_OBJECT
public:
    ProfileScreen(AppContext& context, QString userId, QWidget* parent = nullptr);

    const QString& userId() const { return _userId; }
    const std::optional<AppUser>& user() const { return _user; }
    bool loading() const { return _loading; }
    bool loadFailed() const { return _failed; }
    bool isMe() const;

    ProfileCard* card() const { return _card; }
    // The action buttons now on the card (the chip "Request pending" is a label, not among them).
    QPushButton* editButton() const { return _edit; }
    QPushButton* friendButton() const { return _friend; }
    QLabel* pendingChip() const { return _pending; }
    QPushButton* messageButton() const { return _message; }

    QCoro::Task<> _load();
    QCoro::Task<> openEditing();
    QCoro::Task<> addFriend();
    QCoro::Task<> removeFriend(QString friendshipId);
    QCoro::Task<> message();

protected:
    void retranslate(const L& l) override;

private:
    TapAction _messageTap;
    // What the card shows besides the record; the card is built again only when one of these changes.
    struct Shown {
        std::optional<PresenceStatus> presence;
        int friendship = 0;  // 0 none, 1 pending, 2 other status
        QString friendshipId;
        bool operator==(const Shown&) const = default;
    };
    Shown _shownNow() const;
    void _onStateChanged();
    void _rebuild();

    const QString _userId;
    std::optional<AppUser> _user;
    bool _loading = true;
    bool _failed = false;
    std::optional<Shown> _shown;

    LoadingStack* _pages;
    QWidget* _cardHost;
    QVBoxLayout* _cardLayout;
    ProfileCard* _card = nullptr;
    QPushButton* _edit = nullptr;
    QPushButton* _friend = nullptr;
    QLabel* _pending = nullptr;
    QPushButton* _message = nullptr;
};
