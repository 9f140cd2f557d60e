/*
 * Keeps one channel's messages in order, with a lazily rebuilt index from id to first row,
 * per-author row counts and the state of copies this device sent. Every structural change goes
 * through _removeRun, _insertRun, _reset, replaceAt, append or changeReactions, each emitting its
 * "about to" signal before touching _messages and its done signal after. The index is patched in
 * place when only rows at the end move or when ids are unique, and is otherwise marked dirty and
 * rebuilt on the next lookup. Outgoing copies move from _outgoing to _confirmed or to _departed,
 * keyed by their own ciphertexts through _carriedBy. ChannelTimelines owns one timeline per
 * channel, created on first access.
 */
#include "state/channel_timeline.h"

#include <algorithm>

namespace {

// Equal when both point to the same map, or when both have the same size and every key and its
// list of entries match in the same order.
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

// Compares every field except channelId; assign uses it to skip replacing rows whose content did
// not change.
bool sameMessage(const ChatMessage& a, const ChatMessage& b) {
    return a.id == b.id && a.authorId == b.authorId && a.createdAt == b.createdAt && a.replyToId == b.replyToId &&
           a.pending == b.pending && a.plaintext == b.plaintext && a.editedAt == b.editedAt &&
           a.senderDeviceId == b.senderDeviceId && sameReactions(a.reactions, b.reactions);
}

}  // namespace

ChannelTimeline::ChannelTimeline(QString channelId, QObject* parent)
    : QObject(parent), _channelId(std::move(channelId)) {}

ChannelTimeline::~ChannelTimeline() = default;

// Walks from the back so that an earlier row overwrites the later one's entry. If an insert leaves
// the size unchanged, the id was already present. For ids [a, b, a], the result is a→0 and b→1,
// with _repeats set.
void ChannelTimeline::_rebuildIndex() const {
    _index.clear();
    _index.reserve(qsizetype(_messages.size()));
    _repeats = false;
    // The first message of an id wins, as a search from the front would find it.
    for (int i = int(_messages.size()) - 1; i >= 0; --i) {
        const qsizetype before = _index.size();
        _index.insert(_messages[std::size_t(i)].id, i);
        if (_index.size() == before) _repeats = true;
    }
    _indexDirty = false;
}

// Any change that left the index dirty is paid for here, on the first lookup after it.
int ChannelTimeline::rowOf(const QString& id) const {
    if (_indexDirty) _rebuildIndex();
    return _index.value(id, -1);
}

// The pointer refers into the deque, so a later insertion or removal in the middle can invalidate
// it.
const ChatMessage* ChannelTimeline::find(const QString& id) const {
    const int row = rowOf(id);
    return row < 0 ? nullptr : &_messages[std::size_t(row)];
}

void ChannelTimeline::_share(ChatMessage& m) {
    // Every message of the channel names it, and a channel has few authors and devices: held once each, not once per
    // message.
    if (m.channelId == _channelId) m.channelId = _channelId;
    // A name already held is assigned from the set, so the message shares that string's data; an
    // unseen name is added and becomes the one shared from then on.
    for (QString* name : {&m.authorId, &m.senderDeviceId}) {
        if (auto it = _names.constFind(*name); it != _names.cend()) {
            *name = *it;
        } else {
            _names.insert(*name);
        }
    }
}

// A count is created at zero on its first use and erased once it reaches zero, so _authorRows only
// ever holds authors with at least one row.
void ChannelTimeline::_countAuthor(const QString& authorId, int by) {
    auto it = _authorRows.find(authorId);
    if (it == _authorRows.end()) it = _authorRows.insert(authorId, 0);
    *it += by;
    if (*it <= 0) _authorRows.erase(it);
}

void ChannelTimeline::append(ChatMessage message) {
    _share(message);
    _countAuthor(message.authorId, 1);
    const int row = int(_messages.size());
    Q_EMIT aboutToInsert(row, row);
    // A dirty index will be rebuilt from scratch anyway, so it is left alone. If the id is already
    // present, the earlier row keeps the entry and only _repeats records the duplicate.
    if (!_indexDirty) {
        if (_index.contains(message.id)) {
            _repeats = true;
        } else {
            _index.insert(message.id, row);
        }
    }
    _noteCame(message.id);
    ++_revision;
    _messages.push_back(std::move(message));
    Q_EMIT inserted(row, row);
}

// The row must be valid, since it is not checked. Author counts move only when the author changes,
// and the index and revision change only when the id changes.
void ChannelTimeline::replaceAt(int row, ChatMessage message) {
    _share(message);
    Q_EMIT aboutToReplace(row);
    ChatMessage& slot = _messages[std::size_t(row)];
    if (slot.authorId != message.authorId) {
        _countAuthor(slot.authorId, -1);
        _countAuthor(message.authorId, 1);
    }
    if (slot.id != message.id) {
        ++_revision;
        // The index follows in place while every id has one row; else it is built again when next asked.
        if (!_indexDirty && !_repeats && !_index.contains(message.id)) {
            _index.remove(slot.id);
            _index.insert(message.id, row);
        } else {
            _indexDirty = true;
        }
        _noteCame(message.id);
    }
    slot = std::move(message);
    // An own text follows its edits, for the history loads that come after.
    if (auto own = _confirmed.find(slot.id); own != _confirmed.end()) *own = slot.plaintext;
    Q_EMIT replaced(row);
}

void ChannelTimeline::changeReactions(int row, const std::function<void(Reactions&)>& change) {
    Q_EMIT aboutToReplace(row);
    ReactionsPtr& reactions = _messages[std::size_t(row)].reactions;
    // Every map but the shared empty one is made as a mutable one; one held by no other copy is changed where it is.
    if (reactions.use_count() != 1) reactions = std::make_shared<Reactions>(*reactions);
    // The cast is only reached after the map has been made unique to this row, which is the case
    // the existing comment covers.
    change(const_cast<Reactions&>(*reactions));
    Q_EMIT replaced(row);
}

// When an id is repeated, only its first row is replaced.
bool ChannelTimeline::replace(const QString& id, ChatMessage message) {
    const int row = rowOf(id);
    if (row < 0) return false;
    replaceAt(row, std::move(message));
    return true;
}

void ChannelTimeline::_removeRun(int first, int last) {
    Q_EMIT aboutToRemove(first, last);
    // Counts are taken before the erase, while the rows are still readable.
    for (int i = first; i <= last; ++i) _countAuthor(_messages[std::size_t(i)].authorId, -1);
    if (last + 1 == int(_messages.size()) && !_indexDirty && !_repeats) {
        // From the end: no other row moves.
        for (int i = first; i <= last; ++i) _index.remove(_messages[std::size_t(i)].id);
    } else {
        _indexDirty = true;
    }
    ++_revision;
    _messages.erase(_messages.begin() + first, _messages.begin() + last + 1);
    Q_EMIT removed(first, last);
}

int ChannelTimeline::_removeRows(const QString& id) {
    const int row = rowOf(id);
    if (row < 0) return 0;
    // With unique ids the single indexed row is the only match.
    if (!_repeats) {
        _removeRun(row, row);
        return 1;
    }
    int count = 0;
    // Scanning from the back means each removal only shifts rows that were already visited. Each
    // row is told as its own removal.
    for (int i = int(_messages.size()) - 1; i >= 0; --i) {
        if (_messages[std::size_t(i)].id != id) continue;
        _removeRun(i, i);
        ++count;
    }
    return count;
}

int ChannelTimeline::removeAll(const QString& id) {
    // The deletion is noted even when no row holds the id, so a running history load cannot bring
    // it back.
    if (_watchers > 0) _deleted.insert(id);
    const int count = _removeRows(id);
    // Deleted: nothing of it is kept.
    _confirmed.remove(id);
    _dropCopy(id);
    return count;
}

void ChannelTimeline::_insertRun(int at, std::vector<ChatMessage>::iterator first,
                                 std::vector<ChatMessage>::iterator last) {
    const int count = int(last - first);
    // Names are shared and authors counted before the signal, so a listener already sees the
    // counts for the coming rows.
    for (auto it = first; it != last; ++it) {
        _share(*it);
        _countAuthor(it->authorId, 1);
    }
    Q_EMIT aboutToInsert(at, at + count - 1);
    if (_watchers > 0) {
        for (auto it = first; it != last; ++it) _came.insert(it->id);
    }
    ++_revision;
    // Must be read before the insert, which changes the size.
    const bool atEnd = at == int(_messages.size());
    _messages.insert(_messages.begin() + at, std::make_move_iterator(first), std::make_move_iterator(last));
    if (atEnd && !_indexDirty) {
        // No row before them moves: the index takes the new rows as they stand (the first row of an id wins).
        for (int row = at; row < at + count; ++row) {
            const QString& id = _messages[std::size_t(row)].id;
            if (_index.contains(id)) {
                _repeats = true;
            } else {
                _index.insert(id, row);
            }
        }
    } else {
        _indexDirty = true;
    }
    Q_EMIT inserted(at, at + count - 1);
}

void ChannelTimeline::_reset(std::vector<ChatMessage> next) {
    // Counts are built from scratch, because every old row is dropped by the reset.
    QHash<QString, int> authors;
    for (ChatMessage& m : next) {
        _share(m);
        authors[m.authorId] += 1;
    }
    Q_EMIT aboutToReset();
    _authorRows = std::move(authors);
    if (_watchers > 0) {
        for (const ChatMessage& m : next) _came.insert(m.id);
    }
    ++_revision;
    _messages.assign(std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
    _indexDirty = true;
    Q_EMIT wasReset();
}

void ChannelTimeline::assign(std::vector<ChatMessage> next) {
    // A repeated id in next leaves nextIndex smaller than next, which sets repeated.
    QHash<QString, int> nextIndex;
    nextIndex.reserve(qsizetype(next.size()));
    bool repeated = false;
    for (int j = 0; j < int(next.size()); ++j) {
        const qsizetype before = nextIndex.size();
        nextIndex.insert(next[std::size_t(j)].id, j);
        if (nextIndex.size() == before) repeated = true;
    }
    // _repeats is only accurate after a rebuild, and the choice of a reset depends on it.
    if (_indexDirty) _rebuildIndex();
    // A list that repeats an id has no row-by-row description.
    if (repeated || _repeats) {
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
        // Every row left at this point has an id in next, so value() finds a real position. The
        // positions must rise strictly from one row to the next.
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
    // Both lists now share their common ids in the same order. Each gap in next before the next
    // match, or at the end, is inserted as one run at i, and i then skips the inserted rows.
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
    if (_outgoing.isEmpty()) return;
    std::vector<QString> gone;
    // Local ids are collected first, because _depart erases entries from _outgoing.
    for (auto it = _outgoing.cbegin(); it != _outgoing.cend(); ++it) {
        if (rowOf(it.key()) < 0) gone.push_back(it.key());
    }
    for (const QString& localId : gone) _depart(localId);
}

std::optional<SendStatus> ChannelTimeline::sendStatus(const QString& id) const {
    // A pending copy's own status is checked before the confirmed texts.
    if (auto it = _outgoing.constFind(id); it != _outgoing.cend()) return it->status;
    if (_confirmed.contains(id)) return SendStatus::confirmed;
    return std::nullopt;
}

const ChannelTimeline::Outgoing* ChannelTimeline::outgoing(const QString& localId) const {
    auto it = _outgoing.constFind(localId);
    return it == _outgoing.cend() ? nullptr : &*it;
}

void ChannelTimeline::appendOutgoing(ChatMessage copy, QStringList recipientIds) {
    Copy entry;
    entry.recipientIds = std::move(recipientIds);
    entry.text = copy.plaintext;
    entry.replyToId = copy.replyToId;
    copy.pending = true;
    // Known before the row is told, so what shows the row reads its status.
    _outgoing.insert(copy.id, std::move(entry));
    append(std::move(copy));
}

void ChannelTimeline::_setStatus(const QString& localId, SendStatus status) {
    auto it = _outgoing.find(localId);
    // Nothing happens when the status is unchanged, so no signal is emitted. A copy whose row is
    // gone only has its stored status changed.
    if (it == _outgoing.end() || it->status == status) return;
    const int row = rowOf(localId);
    if (row < 0) {
        it->status = status;
        return;
    }
    Q_EMIT aboutToReplace(row);
    it->status = status;
    // Only a waiting copy shows the pending mark, so sent and failed copies both clear it.
    _messages[std::size_t(row)].pending = status == SendStatus::waiting;
    Q_EMIT replaced(row);
}

void ChannelTimeline::markSent(const QString& localId, QStringList ownCiphertexts) {
    auto it = _outgoing.find(localId);
    if (it == _outgoing.end()) return;
    // Each ciphertext is mapped to the copy, so whichever echo comes first can find it through
    // confirm.
    for (const QString& c : ownCiphertexts) _carriedBy.insert(c, localId);
    it->ownCiphertexts = std::move(ownCiphertexts);
    _setStatus(localId, SendStatus::sent);
}

void ChannelTimeline::markFailed(const QString& localId) {
    _setStatus(localId, SendStatus::failed);
}

bool ChannelTimeline::confirm(const QString& ownCiphertext, const QString& serviceId, const QDateTime& createdAt) {
    auto carrier = _carriedBy.constFind(ownCiphertext);
    if (carrier == _carriedBy.cend()) return false;
    const QString localId = *carrier;
    // The copy is dropped in both cases, so a second echo with the same ciphertext finds nothing
    // and returns false.
    const int row = rowOf(localId);
    if (row < 0) {
        _dropCopy(localId);
        return false;
    }
    _dropCopy(localId);
    const ChatMessage& m = _messages[std::size_t(row)];
    // The fields are read from m before replaceAt overwrites the slot that m refers to.
    ChatMessage adopted({.id = serviceId,
                         .channelId = m.channelId,
                         .authorId = m.authorId,
                         .senderDeviceId = m.senderDeviceId,
                         .replyToId = m.replyToId,
                         .createdAt = createdAt,
                         .editedAt = m.editedAt,
                         .pending = false,
                         .plaintext = m.plaintext,
                         .reactions = m.reactions});
    // The text is stored under the service id before the replacement, and replaceAt then finds and
    // refreshes that same entry. Because the id changes, the row is also counted as having come
    // while a load is watched.
    _confirmed.insert(serviceId, adopted.plaintext);
    replaceAt(row, std::move(adopted));
    return true;
}

void ChannelTimeline::_dropCopy(const QString& localId) {
    auto it = _outgoing.find(localId);
    if (it == _outgoing.end()) return;
    // Removing the ciphertext mappings means later echoes no longer reach the dropped copy.
    for (const QString& c : it->ownCiphertexts) _carriedBy.remove(c);
    _outgoing.erase(it);
}

void ChannelTimeline::_depart(const QString& localId) {
    auto it = _outgoing.find(localId);
    if (it == _outgoing.end()) return;
    // A copy that never went out has no ciphertexts, so nothing of it is kept.
    for (const QString& c : it->ownCiphertexts) _departed.insert(c, Departed{it->text, it->replyToId});
    _dropCopy(localId);
}

bool ChannelTimeline::discard(const QString& localId) {
    // Only a failed copy can be discarded. It is departed before its row is removed.
    if (!isFailed(localId)) return false;
    _depart(localId);
    return _removeRows(localId) > 0;
}

std::optional<ChannelTimeline::Departed> ChannelTimeline::takeDeparted(const QString& ownCiphertext,
                                                                       const QString& serviceId) {
    auto it = _departed.find(ownCiphertext);
    if (it == _departed.end()) return std::nullopt;
    // The entry is erased, so each ciphertext yields its text at most once.
    Departed departed = std::move(*it);
    _departed.erase(it);
    _confirmed.insert(serviceId, departed.text);
    return departed;
}

std::optional<QString> ChannelTimeline::ownText(const QString& serviceId) const {
    auto it = _confirmed.constFind(serviceId);
    if (it == _confirmed.cend()) return std::nullopt;
    return *it;
}

void ChannelTimeline::watch() {
    ++_watchers;
}

void ChannelTimeline::unwatch() {
    // A call at zero does nothing. The noted ids are cleared only when the last watcher leaves.
    if (_watchers == 0 || --_watchers > 0) return;
    _came = {};
    _deleted = {};
}

ChannelTimelines::~ChannelTimelines() = default;

ChannelTimeline& ChannelTimelines::operator[](const QString& channelId) {
    auto it = _map.find(channelId);
    if (it != _map.end()) return *it->second;
    // The timeline is created without a Qt parent and owned by the map. created() is emitted after
    // it is stored, so a slot can already reach it through find().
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
    // The map is emptied first, so while each timeline's removals are signalled the set of
    // timelines already reads as empty. The timelines are destroyed when gone goes out of scope.
    Map gone;
    gone.swap(_map);
    for (auto& entry : gone) entry.second->assign({});
}
