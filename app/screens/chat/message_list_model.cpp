/*
 * Presents one channel's timeline as a flat list model. The timeline's insert, replace, remove and
 * reset signals are relayed as the model's begin/end calls, and then `dataChanged` is sent for
 * rows that depend on neighbours: the row after a change (its group header) and replies whose
 * target came, went or changed. A multi-hash from replied-to id to reply id finds those replies.
 * It is built from the first change after an attach or reset, one slice per event-loop turn, and
 * `_indexedRows` marks how far it reaches. Ids that change before the slices cover every row wait
 * in `_unresolved`, and marked rows are sent as contiguous ranges once each change completes.
 */
#include "screens/chat/message_list_model.h"

#include "state/app_state.h"

#include <algorithm>

MessageListModel::MessageListModel(AppState& state, QString channelId, QObject* parent)
    : QAbstractListModel(parent), _state(state), _channelId(std::move(channelId)) {
    // Single-shot with a zero interval, so each further index slice runs in a later turn of the
    // event loop rather than in one long pass.
    _indexing.setSingleShot(true);
    _indexing.setInterval(0);
    connect(&_indexing, &QTimer::timeout, this, &MessageListModel::_indexSlice);
    // With a null timeline `_attach` only drops the index, and `rowCount` stays 0 until the
    // `created` connection below attaches one.
    _attach(_state.messagesByChannel.find(_channelId));
    // A channel that has no timeline yet gets one at its first message.
    connect(&_state.messagesByChannel, &ChannelTimelines::created, this,
            [this](const QString& id, ChannelTimeline* timeline) {
                if (id == _channelId && !_timeline) _attach(timeline);
            });
}

void MessageListModel::_attach(ChannelTimeline* timeline) {
    // Cuts every connection from the previous timeline to this model, so another channel's changes
    // no longer reach it.
    if (_timeline) disconnect(_timeline, nullptr, this, nullptr);
    _timeline = timeline;
    _dropIndex();
    if (!timeline) return;
    connect(timeline, &ChannelTimeline::aboutToInsert, this, [this](int first, int last) {
        // Started before the rows shift, so the first slice reads the rows in their old order,
        // which `_indexedRows` still counts.
        _ensureIndex();
        beginInsertRows({}, first, last);
    });
    connect(timeline, &ChannelTimeline::inserted, this, [this](int first, int last) {
        endInsertRows();
        // Rows that come at or before the slices' reach are indexed now; the slices read the others.
        const int count = last - first + 1;
        // E.g. with `_indexedRows` 100, inserting rows 40..44 indexes them here and the reach
        // becomes 105; inserting at 200 leaves 100, and a later slice reads them.
        const bool indexNow = first <= _indexedRows;
        if (indexNow) _indexedRows += count;
        // A reply whose target just came in shows its text now.
        QSet<QString> ids;
        for (int row = first; row <= last; ++row) {
            const ChatMessage& m = messageAt(row);
            if (indexNow) _indexRow(m, 1);
            ids.insert(m.id);
        }
        // The row after the inserted block may now start or join a group.
        _markFollowing(last);
        _markReplies(ids);
        _flushDirty();
    });
    connect(timeline, &ChannelTimeline::aboutToReplace, this, [this](int row) {
        _ensureIndex();
        const ChatMessage& m = messageAt(row);
        // Kept because the `replaced` handler can read the row only after it has changed.
        _before = Before{m.id, m.authorId, m.createdAt, m.replyToId, m.plaintext};
        if (row < _indexedRows) _indexRow(m, -1);
    });
    connect(timeline, &ChannelTimeline::replaced, this, [this](int row) {
        const ChatMessage& m = messageAt(row);
        if (row < _indexedRows) _indexRow(m, 1);
        _dirty.push_back(row);
        const bool regrouped =
            m.authorId != _before.authorId || m.createdAt != _before.createdAt || m.replyToId != _before.replyToId;
        if (regrouped) _markFollowing(row);
        // Replies to the old id lose their target, replies to the new id gain one, and a new text
        // changes what `ReplyTextRole` shows.
        if (m.id != _before.id || m.plaintext != _before.plaintext) _markReplies({_before.id, m.id});
        _flushDirty();
    });
    connect(timeline, &ChannelTimeline::aboutToRemove, this, [this](int first, int last) {
        _ensureIndex();
        _leaving.clear();
        for (int row = first; row <= last; ++row) {
            const ChatMessage& m = messageAt(row);
            _leaving.insert(m.id);
            if (row < _indexedRows) _indexRow(m, -1);
        }
        // Subtracts only the removed rows inside the indexed prefix: with reach 10, removing rows
        // 8..12 gives min(13, 10) - 8 = 2, so the reach becomes 8.
        if (first < _indexedRows) _indexedRows -= std::min(last + 1, _indexedRows) - first;
        beginRemoveRows({}, first, last);
    });
    connect(timeline, &ChannelTimeline::removed, this, [this](int first, int) {
        endRemoveRows();
        // The row that now follows the gap may start or join a group.
        _markFollowing(first - 1);
        // The ids were gathered in `aboutToRemove` because the rows can no longer be read here.
        _markReplies(_leaving);
        _leaving.clear();
        _flushDirty();
    });
    connect(timeline, &ChannelTimeline::aboutToReset, this, [this] { beginResetModel(); });
    connect(timeline, &ChannelTimeline::wasReset, this, [this] {
        // The index is built again from the first change after the reset.
        _dropIndex();
        endResetModel();
    });
    connect(timeline, &QObject::destroyed, this, [this] {
        // Its rows were emptied before it went.
        _timeline = nullptr;
        _dropIndex();
    });
}

void MessageListModel::_markFollowing(int row) {
    // Nothing is marked when `row` is the last row.
    if (row + 1 < rowCount()) _dirty.push_back(row + 1);
}

void MessageListModel::_dropIndex() {
    _indexing.stop();
    _indexStarted = false;
    _indexedRows = 0;
    _repliesTo.clear();
    _unresolved.clear();
}

void MessageListModel::_ensureIndex() {
    // Only the first call after a drop reads a slice; the timer carries on from there.
    if (_indexStarted) return;
    _indexStarted = true;
    _indexSlice();
}

void MessageListModel::_indexSlice() {
    const int rows = rowCount();
    const int end = std::min(rows, _indexedRows + kIndexSlice);
    _rowsScanned += end - _indexedRows;
    // Counts kept for `rowsScanned` and `mostRowsScannedInATurn`.
    _mostScanned = std::max(_mostScanned, end - _indexedRows);
    for (int row = _indexedRows; row < end; ++row) {
        const ChatMessage& m = messageAt(row);
        _indexRow(m, 1);
        // It replies to a message that changed before this row was read.
        if (m.replyToId && _unresolved.contains(*m.replyToId)) _dirty.push_back(row);
    }
    _indexedRows = end;
    if (_indexedRows < rows) {
        _indexing.start();
    } else {
        // Every row is indexed now, so later changes find their replies through `_repliesTo`
        // directly.
        _unresolved.clear();
    }
    _flushDirty();
}

void MessageListModel::_indexRow(const ChatMessage& m, int sign) {
    // Messages that reply to nothing are left out of the index; a negative `sign` removes only
    // this reply's pair.
    if (!m.replyToId) return;
    if (sign > 0) {
        _repliesTo.insert(*m.replyToId, m.id);
    } else {
        _repliesTo.remove(*m.replyToId, m.id);
    }
}

void MessageListModel::_markReplies(const QSet<QString>& ids) {
    // Rows the slices have not read yet are marked when they are.
    const bool partial = _indexedRows < rowCount();
    for (const QString& id : ids) {
        if (partial) _unresolved.insert(id);
        // Entries with equal keys sit together starting at `constFind`, so the loop stops at the
        // first different key.
        for (auto it = _repliesTo.constFind(id); it != _repliesTo.cend() && it.key() == id; ++it) {
            const int row = rowOf(it.value());
            // A reply id that is no longer in the timeline gives -1 and is skipped.
            if (row >= 0) _dirty.push_back(row);
        }
    }
}

void MessageListModel::_flushDirty() {
    // E.g. {5, 3, 4, 4, 9} becomes {3, 4, 5, 9}, which is sent as two changes: rows 3..5 and row
    // 9.
    std::sort(_dirty.begin(), _dirty.end());
    _dirty.erase(std::unique(_dirty.begin(), _dirty.end()), _dirty.end());
    for (std::size_t i = 0; i < _dirty.size();) {
        const std::size_t first = i;
        while (i + 1 < _dirty.size() && _dirty[i + 1] == _dirty[i] + 1) ++i;
        Q_EMIT dataChanged(index(_dirty[first]), index(_dirty[i]));
        ++i;
    }
    _dirty.clear();
}

const ChatMessage& MessageListModel::messageAt(int row) const {
    ++_rowsRead;
    // The timeline and the row are not checked here; callers must hold both.
    return (*_timeline)[std::size_t(row)];
}

bool MessageListModel::failedAt(int row) const {
    return _timeline->isFailed(messageAt(row).id);
}

std::optional<SendStatus> MessageListModel::sendStatusAt(int row) const {
    return _timeline->sendStatus(messageAt(row).id);
}

void MessageListModel::setChannelId(const QString& channelId) {
    beginResetModel();
    _channelId = channelId;
    _attach(_state.messagesByChannel.find(_channelId));
    endResetModel();
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() || !_timeline ? 0 : int(_timeline->size());
}

bool MessageListModel::isSettled(const ChatMessage& message) {
    return !message.id.startsWith(kLocalMessageIdPrefix);
}

bool MessageListModel::isOwn(const ChatMessage& message) const {
    return _state.currentUser && message.authorId == _state.currentUser->id;
}

bool MessageListModel::showHeaderAt(int row) const {
    if (row <= 0) return true;
    const ChatMessage& m = messageAt(row);
    const ChatMessage& p = messageAt(row - 1);
    // A new author starts a group, and so does the row after a reply.
    if (p.authorId != m.authorId || p.replyToId) return true;
    // Whole minutes, truncated toward zero: a message stamped before its predecessor still joins its group.
    const qint64 minutes = (m.createdAt.toMSecsSinceEpoch() - p.createdAt.toMSecsSinceEpoch()) / 60000;
    return minutes >= kGroupMinutes;
}

int MessageListModel::rowOf(const QString& messageId) const {
    return _timeline ? _timeline->rowOf(messageId) : -1;
}

const QHash<QString, int>& MessageListModel::authorRows() const {
    static const QHash<QString, int> none;
    // A static empty hash, so the returned reference stays valid while no timeline is attached.
    return _timeline ? _timeline->authorRows() : none;
}

const ChatMessage* MessageListModel::replyTargetAt(int row) const {
    const auto& replyToId = messageAt(row).replyToId;
    if (!replyToId) return nullptr;
    const int target = rowOf(*replyToId);
    // The target is read through `messageAt` as well, so it counts toward `rowsRead`.
    return target < 0 ? nullptr : &messageAt(target);
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid indexes, indexes of other models, rows out of range and children of a row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const int row = index.row();
    const ChatMessage& m = messageAt(row);
    switch (role) {
        case Qt::DisplayRole:
            return m.plaintext;
        case IdRole:
            return m.id;
        case AuthorIdRole:
            return m.authorId;
        case PendingRole:
            return m.pending;
        case FailedRole:
            return failedAt(row);
        case EditedRole:
            return m.editedAt.has_value();
        case OwnRole:
            return isOwn(m);
        case ShowHeaderRole:
            return showHeaderAt(row);
        case ReplyTextRole: {
            const ChatMessage* target = replyTargetAt(row);
            return target ? QVariant(target->plaintext) : QVariant();
        }
        case CreatedAtRole:
            return m.createdAt;
        case SettledRole:
            return isSettled(m);
        case SendStatusRole: {
            const std::optional<SendStatus> status = sendStatusAt(row);
            // Rows that are not copies sent from this device give an invalid `QVariant`.
            return status ? QVariant(int(*status)) : QVariant();
        }
        default:
            return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
    // Keeps the base names, such as the display role's, and adds one name for each custom role.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "messageId");
    names.insert(AuthorIdRole, "authorId");
    names.insert(PendingRole, "pending");
    names.insert(FailedRole, "failed");
    names.insert(EditedRole, "edited");
    names.insert(OwnRole, "own");
    names.insert(ShowHeaderRole, "showHeader");
    names.insert(ReplyTextRole, "replyText");
    names.insert(CreatedAtRole, "createdAt");
    names.insert(SettledRole, "settled");
    names.insert(SendStatusRole, "sendStatus");
    return names;
}
