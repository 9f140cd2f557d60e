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

    QLineEdit* usernameField() const { return _usernameField; }
    QLineEdit* tagField() const { return _tagField; }
    QPushButton* sendButton() const { return _sendButton; }
    QLabel* errorLine() const { return _errorLine; }
    const std::optional<QString>& error() const { return _error; }
    bool isSending() const { return _sending; }

    QCoro::Task<> _sendRequest();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Section { pending, sent, friends };

    void _rebuild();
    void _applyTheme();
    void _retranslate();
    QLabel* _heading(Section section);
    QWidget* _makeRow(Section section, const FriendEntry& entry);
    void _updateRow(QWidget* row, Section section, const FriendEntry& entry);

    QCoro::Task<> _accept(QString friendshipId);
    QCoro::Task<> _remove(QString friendshipId);
    QCoro::Task<> _message(QString userId);

    AppContext& _context;
    QLabel* _title;
    QWidget* _addBox;
    QLineEdit* _usernameField;
    QLineEdit* _tagField;
    QLabel* _usernameCaption = nullptr;
    QLabel* _tagCaption = nullptr;
    QPushButton* _sendButton;
    QLabel* _errorLine;
    QWidget* _sections;
    QVBoxLayout* _sectionsLayout;
    // The rows by section and friendship, and the three section headings.
    KeyedRows<QWidget> _rows;
    std::array<QLabel*, 3> _headings{};
    std::optional<QString> _error;
    bool _sending = false;
};
