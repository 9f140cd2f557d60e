#pragma once
// One channel's messages, oldest first, with their index by id, and where each copy that this device sent stands.
// Every change is told as rows (inserted, replaced, removed, or a reset), each with an "about to" signal before the
// list changes and one after, so a list model can relay them as they come instead of comparing lists. A copy whose
// status changes is told as its row replaced.
// The messages are held in blocks, so a message that comes at the end of a long list never moves the others.

#include "core/ordered.h"
#include "models/chat_message.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Where a copy sent from this device stands. A message that did not go out from here has no status.
enum class SendStatus : quint8 {
    waiting,    // being encrypted and handed to the gateway: the row's `pending` mark
    sent,       // handed to the gateway; waits for the service's echo, which gives it the service's id
    confirmed,  // the service has it (its echo came, or a history load held it): the row has the service's id
    failed,     // never went out, or no echo came in time: shown as not sent, with Retry and Discard
};

class ChannelTimeline : public QObject {
    Q_OBJECT
public:
    explicit ChannelTimeline(QString channelId, QObject* parent = nullptr);
    ~ChannelTimeline() override;

    const QString& channelId() const { return _channelId; }

    // ---- Reading ----
    const std::deque<ChatMessage>& messages() const { return _messages; }
    std::size_t size() const { return _messages.size(); }
    bool empty() const { return _messages.empty(); }
    const ChatMessage& operator[](std::size_t row) const { return _messages[row]; }
    const ChatMessage& at(std::size_t row) const { return _messages.at(row); }
    const ChatMessage& front() const { return _messages.front(); }
    const ChatMessage& back() const { return _messages.back(); }
    std::deque<ChatMessage>::const_iterator begin() const { return _messages.begin(); }
    std::deque<ChatMessage>::const_iterator end() const { return _messages.end(); }
    // The row of the first message with that id, or -1.
    int rowOf(const QString& id) const;
    const ChatMessage* find(const QString& id) const;
    // Counts the changes of which ids the list holds and in what order: inserts, removals, resets and a row that
    // takes another id. Rows found by id stay where they were while it stays the same.
    std::uint64_t revision() const { return _revision; }
    // How many messages each author has in the list.
    const QHash<QString, int>& authorRows() const { return _authorRows; }

    // ---- Changes ----
    void append(ChatMessage message);
    void replaceAt(int row, ChatMessage message);
    // Changes the reactions of the message at `row`: in place when no other copy of the message holds its map, else on
    // a copy of the map, so a flood of reactions on one message costs each reaction, not the map. Told as the row
    // replaced.
    void changeReactions(int row, const std::function<void(Reactions&)>& change);
    // Replaces the first message with that id; false when there is none.
    bool replace(const QString& id, ChatMessage message);
    // Removes every message with that id; the number removed.
    int removeAll(const QString& id);
    // Takes `next` as the whole list: rows that went are removed, new ones inserted where they stand, changed ones
    // replaced; only a change of order among the rows that stay resets.
    void assign(std::vector<ChatMessage> next);
    ChannelTimeline& operator=(std::vector<ChatMessage> next) {
        assign(std::move(next));
        return *this;
    }

    // ---- Copies sent from this device ----
    // The status of the message with that id; none for one that did not go out from here.
    std::optional<SendStatus> sendStatus(const QString& id) const;
    bool isFailed(const QString& id) const { return sendStatus(id) == SendStatus::failed; }
    // A copy that the service has not confirmed yet, by its local id.
    struct Outgoing {
        SendStatus status = SendStatus::waiting;  // waiting, sent or failed
        QStringList recipientIds;                 // the users it is sent to, besides the own account
        // What this device encrypted for itself, once the frame went out: the service hands exactly that back, in
        // the echo and in the history. Empty for a copy that never went out.
        QStringList ownCiphertexts;
    };
    const Outgoing* outgoing(const QString& localId) const;

    // A copy just written on this device: appended, waiting (its `pending` mark set).
    void appendOutgoing(ChatMessage copy, QStringList recipientIds);
    // Its frame went out: sent, waiting for its echo.
    void markSent(const QString& localId, QStringList ownCiphertexts);
    // It never went out, or its echo did not come in time.
    void markFailed(const QString& localId);
    // The service's copy of a message of this device came (its echo, or a history item): the copy in the list that
    // carries that own ciphertext takes the service's id and time and is confirmed. False when none carries it.
    bool confirm(const QString& ownCiphertext, const QString& serviceId, const QDateTime& createdAt);
    // Removes a failed copy from the list; false when `localId` is none. When its frame had gone out, what it carried
    // is kept for its echo, which may still come.
    bool discard(const QString& localId);
    // The service's copy of a message whose copy left the list after it went out (retried or discarded): its text
    // and reply target, taken once; from then on it is confirmed under the service's id, and the caller shows it.
    struct Departed {
        QString text;
        std::optional<QString> replyToId;
    };
    std::optional<Departed> takeDeparted(const QString& ownCiphertext, const QString& serviceId);
    // The text of a confirmed message of this device, also once its row left the list: this device cannot decrypt
    // its own copies, so a history load takes it from here.
    std::optional<QString> ownText(const QString& serviceId) const;

    // ---- What a history load must not undo ----
    // While at least one load of the channel runs, the ids that come into the list (arrivals, sends, copies that
    // take the service's id) and the ids deleted, found here or not, are noted: the load's reply is older than both.
    void watch();
    void unwatch();
    bool cameWhileWatched(const QString& id) const { return _came.contains(id); }
    bool deletedWhileWatched(const QString& id) const { return _deleted.contains(id); }

Q_SIGNALS:
    void aboutToInsert(int first, int last);
    void inserted(int first, int last);
    void aboutToReplace(int row);
    void replaced(int row);
    void aboutToRemove(int first, int last);
    void removed(int first, int last);
    void aboutToReset();
    void wasReset();

private:
    void _insertRun(int at, std::vector<ChatMessage>::iterator first, std::vector<ChatMessage>::iterator last);
    void _removeRun(int first, int last);
    void _reset(std::vector<ChatMessage> next);
    void _rebuildIndex() const;
    // The message takes the channel's id and the names of authors and devices already held.
    void _share(ChatMessage& m);
    void _noteCame(const QString& id) {
        if (_watchers > 0) _came.insert(id);
    }
    // Copies whose rows left the list by a replacement of the whole list.
    void _forgetGone();
    // The copy leaves the list: one that went out is kept for its echo.
    void _depart(const QString& localId);

    QString _channelId;
    std::deque<ChatMessage> _messages;
    QSet<QString> _names;  // ids of the authors and devices of the messages held
    QHash<QString, int> _authorRows;
    std::uint64_t _revision = 0;
    void _countAuthor(const QString& authorId, int by);
    mutable QHash<QString, int> _index;
    mutable bool _indexDirty = false;
    // Some id is held by more than one row: the index cannot follow a change of id in place.
    mutable bool _repeats = false;

    // A copy with what it was written with, so it can still be shown once its row has gone.
    struct Copy : Outgoing {
        QString text;
        std::optional<QString> replyToId;
    };
    void _setStatus(const QString& localId, SendStatus status);
    int _removeRows(const QString& id);
    void _dropCopy(const QString& localId);

    QHash<QString, Copy> _outgoing;      // by local id, until confirmed
    QHash<QString, QString> _carriedBy;  // own ciphertext -> local id of the copy that went out with it
    QHash<QString, QString> _confirmed;  // service id -> text of a confirmed message of this device
    QHash<QString, Departed> _departed;  // own ciphertext -> what a copy that left the list after it went out carried

    int _watchers = 0;
    QSet<QString> _came;
    QSet<QString> _deleted;
};

// The timelines of all channels, insertion-ordered, each created at its first use. A list model that shows a channel
// without one yet picks it up from created().
class ChannelTimelines : public QObject {
    Q_OBJECT
public:
    using Map = OrderedMap<QString, std::unique_ptr<ChannelTimeline>>;
    using QObject::QObject;
    ~ChannelTimelines() override;

    ChannelTimeline& operator[](const QString& channelId);
    ChannelTimeline* find(const QString& channelId) const;
    bool empty() const { return _map.empty(); }
    std::size_t size() const { return _map.size(); }
    Map::const_iterator begin() const { return _map.begin(); }
    Map::const_iterator end() const { return _map.end(); }
    // Every timeline is emptied (what shows it is told) and dropped.
    void clear();

Q_SIGNALS:
    void created(const QString& channelId, ChannelTimeline* timeline);

private:
    Map _map;
};
