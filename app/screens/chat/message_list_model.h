#pragma once
// The rows of one channel's message list: a list model over the application state's messages of that channel. The
// state only says "something changed", so the model compares the state's list with the rows it last reported and
// relays the difference as inserts, removals and changed rows. A copy sent from this device is an ordinary row with
// the pending role; when the service acknowledges it (the row gets the service's id) it changes in place.

#include "models/chat_message.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

class AppState;

class MessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        AuthorIdRole,
        PendingRole,
        FailedRole,  // sent from here but never went out
        EditedRole,
        OwnRole,
        ShowHeaderRole,  // the row starts a group: avatar, name and time are shown
        ReplyTextRole,   // the text of the replied-to message when it is loaded, else invalid
        CreatedAtRole,
        SettledRole,
    };
    // Messages of one author less than this many whole minutes apart form a group.
    static constexpr qint64 kGroupMinutes = 5;

    MessageListModel(AppState& state, QString channelId, QObject* parent = nullptr);

    const QString& channelId() const { return channelId_; }
    // Shows another channel: one reset.
    void setChannelId(const QString& channelId);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Direct access for the row delegate; `row` must be valid.
    const ChatMessage& messageAt(int row) const { return rows_[std::size_t(row)].message; }
    bool failedAt(int row) const { return rows_[std::size_t(row)].failed; }
    // The service knows the message: it is not a copy of this device that waits for its echo or never went out.
    // Only such rows can be edited, deleted, reacted to or replied to.
    static bool isSettled(const ChatMessage& message);
    bool settledAt(int row) const { return isSettled(messageAt(row)); }
    bool showHeaderAt(int row) const;
    // The loaded message the row replies to.
    const ChatMessage* replyTargetAt(int row) const;
    bool isOwn(const ChatMessage& message) const;
    // The row of a message id, or -1.
    int rowOf(const QString& messageId) const;

    // Brings the rows in line with the state; connected to the state's notifications.
    void sync();

private:
    struct Row {
        ChatMessage message;
        bool failed;
    };
    const std::vector<ChatMessage>& source() const;
    void reset();
    Row rowFor(const ChatMessage& message) const;
    // Inserts and removes rows until their ids run as in `next`; false when only a reset could (it is done then).
    // `dirty` flags the rows whose neighbours changed; `touched` collects the ids that came or went.
    // Whether the messages of `next` from `from` on repeat an id (among themselves or of a row).
    bool appendsDuplicate(const std::vector<ChatMessage>& next, std::size_t from) const;
    bool restructure(const std::vector<ChatMessage>& next, std::vector<char>& dirty, QSet<QString>& touched);

    AppState& state_;
    QString channelId_;
    std::vector<Row> rows_;
    mutable QHash<QString, int> index_;
    mutable bool indexDirty_ = true;
};
