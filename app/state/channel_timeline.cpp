#include "state/channel_timeline.h"

#include <QSet>

#include <algorithm>

namespace {

bool sameReactions(const ReactionsPtr& a, const ReactionsPtr& b) {
    if (a == b) return true;
    if (a->size() != b->size()) return false;
    for (auto ia = a->begin(), ib = b->begin(); ia != a->end(); ++ia, ++ib) {
        if (ia->first != ib->first || ia->second.size() != ib->second.size()) return false;
        for (auto ua = ia->second.begin(), ub = ib->second.begin(); ua != ia->second.end(); ++ua, ++ub) {
            if (*ua != *ub) return false;
        }
    }
    return true;
}

bool sameMessage(const ChatMessage& a, const ChatMessage& b) {
    return a.id == b.id && a.authorId == b.authorId && a.createdAt == b.createdAt && a.replyToId == b.replyToId &&
           a.pending == b.pending && a.plaintext == b.plaintext && a.editedAt == b.editedAt &&
           a.senderDeviceId == b.senderDeviceId && sameReactions(a.reactions, b.reactions);
}

}  // namespace

ChannelTimeline::ChannelTimeline(QString channelId, QObject* parent)
    : QObject(parent), channelId_(std::move(channelId)) {}

ChannelTimeline::~ChannelTimeline() = default;

int ChannelTimeline::rowOf(const QString& id) const {
    if (indexDirty_) {
        index_.clear();
        index_.reserve(qsizetype(messages_.size()));
        // The first message of an id wins, as a search from the front would find it.
        for (int i = int(messages_.size()) - 1; i >= 0; --i) index_.insert(messages_[std::size_t(i)].id, i);
        indexDirty_ = false;
    }
    return index_.value(id, -1);
}

const ChatMessage* ChannelTimeline::find(const QString& id) const {
    const int row = rowOf(id);
    return row < 0 ? nullptr : &messages_[std::size_t(row)];
}

void ChannelTimeline::append(ChatMessage message) {
    const int row = int(messages_.size());
    Q_EMIT aboutToInsert(row, row);
    if (!indexDirty_ && !index_.contains(message.id)) index_.insert(message.id, row);
    messages_.push_back(std::move(message));
    Q_EMIT inserted(row, row);
}

void ChannelTimeline::replaceAt(int row, ChatMessage message) {
    Q_EMIT aboutToReplace(row);
    ChatMessage& slot = messages_[std::size_t(row)];
    if (slot.id != message.id) indexDirty_ = true;
    slot = std::move(message);
    Q_EMIT replaced(row);
}

bool ChannelTimeline::replace(const QString& id, ChatMessage message) {
    const int row = rowOf(id);
    if (row < 0) return false;
    replaceAt(row, std::move(message));
    return true;
}

void ChannelTimeline::removeRun(int first, int last) {
    Q_EMIT aboutToRemove(first, last);
    messages_.erase(messages_.begin() + first, messages_.begin() + last + 1);
    indexDirty_ = true;
    Q_EMIT removed(first, last);
}

int ChannelTimeline::removeAll(const QString& id) {
    int count = 0;
    for (int i = int(messages_.size()) - 1; i >= 0; --i) {
        if (messages_[std::size_t(i)].id != id) continue;
        removeRun(i, i);
        ++count;
    }
    if (count > 0) forgetGone();
    return count;
}

void ChannelTimeline::insertRun(int at, std::vector<ChatMessage>::iterator first,
                                std::vector<ChatMessage>::iterator last) {
    const int count = int(last - first);
    Q_EMIT aboutToInsert(at, at + count - 1);
    messages_.insert(messages_.begin() + at, std::make_move_iterator(first), std::make_move_iterator(last));
    indexDirty_ = true;
    Q_EMIT inserted(at, at + count - 1);
}

void ChannelTimeline::reset(std::vector<ChatMessage> next) {
    Q_EMIT aboutToReset();
    messages_ = std::move(next);
    indexDirty_ = true;
    Q_EMIT wasReset();
}

void ChannelTimeline::assign(std::vector<ChatMessage> next) {
    QHash<QString, int> nextIndex;
    nextIndex.reserve(qsizetype(next.size()));
    bool repeated = false;
    for (int j = 0; j < int(next.size()); ++j) {
        if (nextIndex.contains(next[std::size_t(j)].id)) repeated = true;
        nextIndex.insert(next[std::size_t(j)].id, j);
    }
    QSet<QString> currentIds;
    currentIds.reserve(qsizetype(messages_.size()));
    for (const ChatMessage& m : messages_) currentIds.insert(m.id);
    // A list that repeats an id has no row-by-row description.
    if (repeated || currentIds.size() != qsizetype(messages_.size())) {
        reset(std::move(next));
        forgetGone();
        return;
    }

    // Rows that go, from the back, a run at a time.
    for (int i = int(messages_.size()) - 1; i >= 0;) {
        if (nextIndex.contains(messages_[std::size_t(i)].id)) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 0 && !nextIndex.contains(messages_[std::size_t(i)].id)) --i;
        removeRun(i + 1, last);
    }
    // Rows that stay but changed their order: no insert or remove describes that.
    int previous = -1;
    for (const ChatMessage& m : messages_) {
        const int j = nextIndex.value(m.id);
        if (j <= previous) {
            reset(std::move(next));
            forgetGone();
            return;
        }
        previous = j;
    }
    // New rows where they stand, and the ones that stayed but changed.
    std::size_t i = 0;
    for (std::size_t j = 0; j < next.size();) {
        if (i < messages_.size() && messages_[i].id == next[j].id) {
            if (!sameMessage(messages_[i], next[j])) replaceAt(int(i), std::move(next[j]));
            ++i;
            ++j;
            continue;
        }
        const std::size_t first = j;
        while (j < next.size() && (i >= messages_.size() || messages_[i].id != next[j].id)) ++j;
        insertRun(int(i), next.begin() + std::ptrdiff_t(first), next.begin() + std::ptrdiff_t(j));
        i += j - first;
    }
    forgetGone();
}

void ChannelTimeline::forgetGone() {
    // Copies that left the list no longer wait for anything.
    std::erase_if(awaiting_, [&](const Outgoing& o) { return rowOf(o.localId) < 0; });
    std::vector<QString> gone;
    for (const QString& id : failed_) {
        if (rowOf(id) < 0) gone.push_back(id);
    }
    for (const QString& id : gone) failed_.erase(id);
}

void ChannelTimeline::awaitEcho(Outgoing outgoing) {
    awaiting_.push_back(std::move(outgoing));
}

void ChannelTimeline::setEchoDeadline(const QString& localId, std::unique_ptr<Timer> deadline) {
    for (Outgoing& o : awaiting_) {
        if (o.localId == localId) o.deadline = std::move(deadline);
    }
}

std::optional<QString> ChannelTimeline::takeEcho(const std::optional<QString>& ciphertext) {
    auto waiting = std::find_if(awaiting_.begin(), awaiting_.end(), [&](const Outgoing& o) {
        return ciphertext && o.ownCiphertexts.contains(*ciphertext);
    });
    if (waiting == awaiting_.end()) waiting = awaiting_.begin();
    if (waiting == awaiting_.end()) return std::nullopt;
    QString localId = waiting->localId;
    awaiting_.erase(waiting);
    return localId;
}

bool ChannelTimeline::isAwaitingEcho(const QString& localId) const {
    return std::any_of(awaiting_.begin(), awaiting_.end(), [&](const Outgoing& o) { return o.localId == localId; });
}

void ChannelTimeline::markFailed(const QString& localId) {
    const int row = rowOf(localId);
    if (row < 0 || failed_.contains(localId)) return;
    Q_EMIT aboutToReplace(row);
    failed_.insert(localId);
    ChatMessage& m = messages_[std::size_t(row)];
    m = m.copyWith({.pending = false});
    Q_EMIT replaced(row);
}

ChannelTimelines::~ChannelTimelines() = default;

ChannelTimeline& ChannelTimelines::operator[](const QString& channelId) {
    auto it = map_.find(channelId);
    if (it != map_.end()) return *it->second;
    auto* timeline = new ChannelTimeline(channelId);
    map_[channelId] = std::unique_ptr<ChannelTimeline>(timeline);
    Q_EMIT created(channelId, timeline);
    return *timeline;
}

ChannelTimeline* ChannelTimelines::find(const QString& channelId) const {
    auto it = map_.find(channelId);
    return it == map_.end() ? nullptr : it->second.get();
}

void ChannelTimelines::clear() {
    Map gone;
    gone.swap(map_);
    for (auto& entry : gone) entry.second->assign({});
}
