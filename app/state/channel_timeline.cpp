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
    : QObject(parent), _channelId(std::move(channelId)) {}

ChannelTimeline::~ChannelTimeline() = default;

int ChannelTimeline::rowOf(const QString& id) const {
    if (_indexDirty) {
        _index.clear();
        _index.reserve(qsizetype(_messages.size()));
        // The first message of an id wins, as a search from the front would find it.
        for (int i = int(_messages.size()) - 1; i >= 0; --i) _index.insert(_messages[std::size_t(i)].id, i);
        _indexDirty = false;
    }
    return _index.value(id, -1);
}

const ChatMessage* ChannelTimeline::find(const QString& id) const {
    const int row = rowOf(id);
    return row < 0 ? nullptr : &_messages[std::size_t(row)];
}

void ChannelTimeline::append(ChatMessage message) {
    const int row = int(_messages.size());
    Q_EMIT aboutToInsert(row, row);
    if (!_indexDirty && !_index.contains(message.id)) _index.insert(message.id, row);
    _messages.push_back(std::move(message));
    Q_EMIT inserted(row, row);
}

void ChannelTimeline::replaceAt(int row, ChatMessage message) {
    Q_EMIT aboutToReplace(row);
    ChatMessage& slot = _messages[std::size_t(row)];
    if (slot.id != message.id) _indexDirty = true;
    slot = std::move(message);
    Q_EMIT replaced(row);
}

bool ChannelTimeline::replace(const QString& id, ChatMessage message) {
    const int row = rowOf(id);
    if (row < 0) return false;
    replaceAt(row, std::move(message));
    return true;
}

void ChannelTimeline::_removeRun(int first, int last) {
    Q_EMIT aboutToRemove(first, last);
    _messages.erase(_messages.begin() + first, _messages.begin() + last + 1);
    _indexDirty = true;
    Q_EMIT removed(first, last);
}

int ChannelTimeline::removeAll(const QString& id) {
    int count = 0;
    for (int i = int(_messages.size()) - 1; i >= 0; --i) {
        if (_messages[std::size_t(i)].id != id) continue;
        _removeRun(i, i);
        ++count;
    }
    if (count > 0) _forgetGone();
    return count;
}

void ChannelTimeline::_insertRun(int at, std::vector<ChatMessage>::iterator first,
                                 std::vector<ChatMessage>::iterator last) {
    const int count = int(last - first);
    Q_EMIT aboutToInsert(at, at + count - 1);
    _messages.insert(_messages.begin() + at, std::make_move_iterator(first), std::make_move_iterator(last));
    _indexDirty = true;
    Q_EMIT inserted(at, at + count - 1);
}

void ChannelTimeline::_reset(std::vector<ChatMessage> next) {
    Q_EMIT aboutToReset();
    _messages = std::move(next);
    _indexDirty = true;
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
    currentIds.reserve(qsizetype(_messages.size()));
    for (const ChatMessage& m : _messages) currentIds.insert(m.id);
    // A list that repeats an id has no row-by-row description.
    if (repeated || currentIds.size() != qsizetype(_messages.size())) {
        _reset(std::move(next));
        _forgetGone();
        return;
    }

    // Rows that go, from the back, a run at a time.
    for (int i = int(_messages.size()) - 1; i >= 0;) {
        if (nextIndex.contains(_messages[std::size_t(i)].id)) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 0 && !nextIndex.contains(_messages[std::size_t(i)].id)) --i;
        _removeRun(i + 1, last);
    }
    // Rows that stay but changed their order: no insert or remove describes that.
    int previous = -1;
    for (const ChatMessage& m : _messages) {
        const int j = nextIndex.value(m.id);
        if (j <= previous) {
            _reset(std::move(next));
            _forgetGone();
            return;
        }
        previous = j;
    }
    // New rows where they stand, and the ones that stayed but changed.
    std::size_t i = 0;
    for (std::size_t j = 0; j < next.size();) {
        if (i < _messages.size() && _messages[i].id == next[j].id) {
            if (!sameMessage(_messages[i], next[j])) replaceAt(int(i), std::move(next[j]));
            ++i;
            ++j;
            continue;
        }
        const std::size_t first = j;
        while (j < next.size() && (i >= _messages.size() || _messages[i].id != next[j].id)) ++j;
        _insertRun(int(i), next.begin() + std::ptrdiff_t(first), next.begin() + std::ptrdiff_t(j));
        i += j - first;
    }
    _forgetGone();
}

void ChannelTimeline::_forgetGone() {
    // Copies that left the list no longer wait for anything.
    std::erase_if(_awaiting, [&](const Outgoing& o) { return rowOf(o.localId) < 0; });
    std::vector<QString> gone;
    for (const QString& id : _failed) {
        if (rowOf(id) < 0) gone.push_back(id);
    }
    for (const QString& id : gone) _failed.erase(id);
}

void ChannelTimeline::awaitEcho(Outgoing outgoing) {
    _awaiting.push_back(std::move(outgoing));
}

void ChannelTimeline::setEchoDeadline(const QString& localId, std::unique_ptr<Timer> deadline) {
    for (Outgoing& o : _awaiting) {
        if (o.localId == localId) o.deadline = std::move(deadline);
    }
}

std::optional<QString> ChannelTimeline::takeEcho(const std::optional<QString>& ciphertext) {
    auto waiting = std::find_if(_awaiting.begin(), _awaiting.end(), [&](const Outgoing& o) {
        return ciphertext && o.ownCiphertexts.contains(*ciphertext);
    });
    if (waiting == _awaiting.end()) waiting = _awaiting.begin();
    if (waiting == _awaiting.end()) return std::nullopt;
    QString localId = waiting->localId;
    _awaiting.erase(waiting);
    return localId;
}

bool ChannelTimeline::isAwaitingEcho(const QString& localId) const {
    return std::any_of(_awaiting.begin(), _awaiting.end(), [&](const Outgoing& o) { return o.localId == localId; });
}

void ChannelTimeline::markFailed(const QString& localId) {
    const int row = rowOf(localId);
    if (row < 0 || _failed.contains(localId)) return;
    Q_EMIT aboutToReplace(row);
    _failed.insert(localId);
    ChatMessage& m = _messages[std::size_t(row)];
    m = m.copyWith({.pending = false});
    Q_EMIT replaced(row);
}

ChannelTimelines::~ChannelTimelines() = default;

ChannelTimeline& ChannelTimelines::operator[](const QString& channelId) {
    auto it = _map.find(channelId);
    if (it != _map.end()) return *it->second;
    auto* timeline = new ChannelTimeline(channelId);
    _map[channelId] = std::unique_ptr<ChannelTimeline>(timeline);
    Q_EMIT created(channelId, timeline);
    return *timeline;
}

ChannelTimeline* ChannelTimelines::find(const QString& channelId) const {
    auto it = _map.find(channelId);
    return it == _map.end() ? nullptr : it->second.get();
}

void ChannelTimelines::clear() {
    Map gone;
    gone.swap(_map);
    for (auto& entry : gone) entry.second->assign({});
}
