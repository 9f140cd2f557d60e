#pragma once
// The rows of one channel's message list: a list model over that channel's timeline in the application state. The
// timeline tells its changes as rows; the model relays them as they come and adds what rows show of their
// neighbours (a row after a change may start or join a group; a reply shows its target's text). A copy sent from
// this device is an ordinary row with its send status (waiting, sent, confirmed, failed); each step of it, the
// service's id included, changes the row in place.
// A change costs what it touches, not the length of the channel: the replies to each message are kept by the id they
// reply to. That index is built from the first change after a reset on, a slice of rows per turn of the loop; a
// message that changes before the slices reach the rows replying to it has those rows marked as the slices find them.

#include "models/chat_message.h"
#include "state/channel_timeline.h"

#include <QAbstractListModel>
#include <QMultiHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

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
        FailedRole,  // sent from here but never went out, or its echo did not come in time
        EditedRole,
        OwnRole,
        ShowHeaderRole,  // the row starts a group: avatar, name and time are shown
        ReplyTextRole,   // the text of the replied-to message when it is loaded, else invalid
        CreatedAtRole,
        SettledRole,
        SendStatusRole,  // a copy sent from here: its SendStatus as an int; invalid for any other message
    };
    // Messages of one author less than this many whole minutes apart form a group.
    static constexpr qint64 kGroupMinutes = 5;

    MessageListModel(AppState& state, QString channelId, QObject* parent = nullptr);

    const QString& channelId() const { return _channelId; }
    // Shows another channel: one reset.
    void setChannelId(const QString& channelId);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Direct access for the row delegate; `row` must be valid.
    const ChatMessage& messageAt(int row) const;
    // How many times a row's message was read through messageAt, since the model was made.
    qint64 rowsRead() const { return _rowsRead; }
    bool failedAt(int row) const;
    // Where the row's copy stands when this device sent it; told as a change of the row.
    std::optional<SendStatus> sendStatusAt(int row) const;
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
    // How many rows each author has.
    const QHash<QString, int>& authorRows() const;
    // How many rows the model has read to find the rows a change touches, since it was made (one per row at an
    // index's build after a reset; none per change).
    qint64 rowsScanned() const { return _rowsScanned; }
    // The most rows one turn of the loop reads for the index.
    static constexpr int kIndexSlice = 4096;
    // The most rows read for the index in one turn so far.
    int mostRowsScannedInATurn() const { return _mostScanned; }
    // Every row is in the index of replies.
    bool repliesIndexed() const { return _indexStarted && _indexedRows >= rowCount(); }

private:
    void _attach(ChannelTimeline* timeline);
    // Rows whose look depends on others: the one after `row` (it may start or join a group), and the replies to
    // messages whose text changed or that came or went.
    void _markFollowing(int row);
    void _markReplies(const QSet<QString>& ids);
    void _flushDirty();
    // The index of replies, started after a reset at its first use; one slice is read then and the rest in later
    // turns.
    void _ensureIndex();
    void _indexSlice();
    void _dropIndex();
    void _indexRow(const ChatMessage& m, int sign);

    AppState& _state;
    QString _channelId;
    QPointer<ChannelTimeline> _timeline;
    // Noted before a row changes: what the rows around it read from it.
    struct Before {
        QString id;
        QString authorId;
        QDateTime createdAt;
        std::optional<QString> replyToId;
        QString plaintext;
    };
    Before _before;
    QSet<QString> _leaving;
    std::vector<int> _dirty;
    // Reply id by the id it replies to, for the rows [0, _indexedRows); the rows after it are read by the slices.
    QMultiHash<QString, QString> _repliesTo;
    bool _indexStarted = false;
    int _indexedRows = 0;
    // Ids that changed while rows not yet indexed may reply to them: those rows are marked as the slices read them.
    QSet<QString> _unresolved;
    QTimer _indexing;
    qint64 _rowsScanned = 0;
    int _mostScanned = 0;
    mutable qint64 _rowsRead = 0;
};
