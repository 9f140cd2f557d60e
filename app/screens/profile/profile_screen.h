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
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
struct AppContext;

class ProfileScreen : public PageFrame {
    Q_OBJECT
public:
    ProfileScreen(AppContext& context, QString userId, QWidget* parent = nullptr);

    const QString& userId() const { return userId_; }
    const std::optional<AppUser>& user() const { return user_; }
    bool loading() const { return loading_; }
    bool loadFailed() const { return failed_; }
    bool isMe() const;

    ProfileCard* card() const { return card_; }
    // The action buttons now on the card (the chip "Request pending" is a label, not among them).
    QPushButton* editButton() const { return edit_; }
    QPushButton* friendButton() const { return friend_; }
    QLabel* pendingChip() const { return pending_; }
    QPushButton* messageButton() const { return message_; }

    QCoro::Task<> _load();
    QCoro::Task<> openEditing();
    QCoro::Task<> addFriend();
    QCoro::Task<> removeFriend(QString friendshipId);
    QCoro::Task<> message();

protected:
    void retranslate(const L& l) override;

private:
    TapAction messageTap_;
    // What the card shows besides the record; the card is built again only when one of these changes.
    struct Shown {
        std::optional<PresenceStatus> presence;
        int friendship = 0;  // 0 none, 1 pending, 2 other status
        QString friendshipId;
        bool operator==(const Shown&) const = default;
    };
    Shown shownNow() const;
    void onStateChanged();
    void rebuild();

    const QString userId_;
    std::optional<AppUser> user_;
    bool loading_ = true;
    bool failed_ = false;
    std::optional<Shown> shown_;

    QStackedWidget* pages_;
    QLabel* failedLine_;
    QWidget* cardHost_;
    QVBoxLayout* cardLayout_;
    ProfileCard* card_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* friend_ = nullptr;
    QLabel* pending_ = nullptr;
    QPushButton* message_ = nullptr;
};
