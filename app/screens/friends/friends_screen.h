#pragma once
// The friends page of the messages section: send a friend request by user name and tag, answer incoming requests,
// withdraw sent ones, and message, remove or look at friends. Every section is derived from the state's friends
// list; every action ends by reloading it.

#include "models/friend_entry.h"
#include "widgets/keyed_rows.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
struct AppContext;

class FriendsScreen : public QWidget {
    Q_OBJECT
public:
    explicit FriendsScreen(AppContext& context, QWidget* parent = nullptr);

    QLineEdit* usernameField() const { return usernameField_; }
    QLineEdit* tagField() const { return tagField_; }
    QPushButton* sendButton() const { return sendButton_; }
    QLabel* errorLine() const { return errorLine_; }
    const std::optional<QString>& error() const { return error_; }
    bool isSending() const { return sending_; }

    QCoro::Task<> _sendRequest();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Section { pending, sent, friends };

    void rebuild();
    void applyTheme();
    void retranslate();
    QLabel* heading(Section section);
    QWidget* makeRow(Section section, const FriendEntry& entry);
    void updateRow(QWidget* row, Section section, const FriendEntry& entry);

    QCoro::Task<> accept(QString friendshipId);
    QCoro::Task<> remove(QString friendshipId);
    QCoro::Task<> message(QString userId);

    AppContext& context_;
    QLabel* title_;
    QWidget* addBox_;
    QLineEdit* usernameField_;
    QLineEdit* tagField_;
    QLabel* usernameCaption_ = nullptr;
    QLabel* tagCaption_ = nullptr;
    QPushButton* sendButton_;
    QLabel* errorLine_;
    QWidget* sections_;
    QVBoxLayout* sectionsLayout_;
    // The rows by section and friendship, and the three section headings.
    KeyedRows<QWidget> rows_;
    std::array<QLabel*, 3> headings_{};
    std::optional<QString> error_;
    bool sending_ = false;
};
