#pragma once
// One channel's messages, oldest first, with their index by id and the copies this device sent that still wait for
// the service's echo or never went out. Every change is told as rows (inserted, replaced, removed, or a reset), each
// with an "about to" signal before the list changes and one after, so a list model can relay them as they come
// instead of comparing lists.

#include "core/clock.h"
#include "core/ordered.h"
#include "models/chat_message.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class ChannelTimeline : public QObject {
    Q_OBJECT
public:
    explicit ChannelTimeline(QString channelId, QObject* parent = nullptr);
    ~ChannelTimeline() override;

    const QString& channelId() const { return _channelId; }

    // ---- Reading ----
    const std::vector<ChatMessage>& messages() const { return _messages; }
    std::size_t size() const { return _messages.size(); }
    bool empty() const { return _messages.empty(); }
    const ChatMessage& operator[](std::size_t row) const { return _messages[row]; }
    const ChatMessage& at(std::size_t row) const { return _messages.at(row); }
    const ChatMessage& front() const { return _messages.front(); }
    const ChatMessage& back() const { return _messages.back(); }
    std::vector<ChatMessage>::const_iterator begin() const { return _messages.begin(); }
    std::vector<ChatMessage>::const_iterator end() const { return _messages.end(); }
    // The row of the first message with that id, or -1.
    int rowOf(const QString& id) const;
    const ChatMessage* find(const QString& id) const;

    // ---- Changes ----
    void append(ChatMessage message);
    void replaceAt(int row, ChatMessage message);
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
    // A copy that went out and waits for the service's echo to learn its id. `ownCiphertexts` is what this device
    // encrypted for itself: the service hands exactly that back in the echo.
    struct Outgoing {
        QString localId;
        QStringList ownCiphertexts;
        std::unique_ptr<Timer> deadline;
    };
    void awaitEcho(Outgoing outgoing);
    // The timer after which a waiting copy counts as not sent; it goes with the copy.
    void setEchoDeadline(const QString& localId, std::unique_ptr<Timer> deadline);
    // The copy an echo of this device belongs to: the one whose own ciphertext it carries, else the oldest that
    // waits. Taken out of the waiting list.
    std::optional<QString> takeEcho(const std::optional<QString>& ciphertext);
    bool isAwaitingEcho(const QString& localId) const;
    // A copy that never went out, or whose echo did not come in time: shown as not sent, with Retry. The row is
    // told as replaced.
    bool isFailed(const QString& id) const { return _failed.contains(id); }
    void markFailed(const QString& localId);
    // Drops the mark without telling: the caller replaces the row next, which tells it.
    void forgetFailed(const QString& localId) { _failed.erase(localId); }
    const OrderedSet<QString>& failed() const { return _failed; }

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
    void _forgetGone();

    QString _channelId;
    std::vector<ChatMessage> _messages;
    mutable QHash<QString, int> _index;
    mutable bool _indexDirty = false;
    std::vector<Outgoing> _awaiting;
    OrderedSet<QString> _failed;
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
