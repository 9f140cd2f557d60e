#include "screens/chat/message_list_model.h"

#include "state/app_state.h"

#include <QHash>
#include <QSet>

namespace {

// Equal texts; a copy of the same text compares by its storage first.
bool same(const QString& a, const QString& b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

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

// What decides the grouping of the next row.
bool sameGrouping(const ChatMessage& a, const ChatMessage& b) {
    return same(a.authorId, b.authorId) && a.createdAt == b.createdAt && a.replyToId == b.replyToId;
}

bool sameContent(const ChatMessage& a, const ChatMessage& b) {
    return same(a.id, b.id) && sameGrouping(a, b) && a.pending == b.pending && same(a.plaintext, b.plaintext) &&
           a.editedAt == b.editedAt && same(a.senderDeviceId, b.senderDeviceId) &&
           sameReactions(a.reactions, b.reactions);
}

}  // namespace

MessageListModel::MessageListModel(AppState& state, QString channelId, QObject* parent)
    : QAbstractListModel(parent), state_(state), channelId_(std::move(channelId)) {
    for (const ChatMessage& m : source()) rows_.push_back(rowFor(m));
    connect(&state_, &ChangeNotifier::changed, this, &MessageListModel::sync);
}

const std::vector<ChatMessage>& MessageListModel::source() const {
    static const std::vector<ChatMessage> none;
    auto it = state_.messagesByChannel.find(channelId_);
    return it == state_.messagesByChannel.end() ? none : it->second;
}

MessageListModel::Row MessageListModel::rowFor(const ChatMessage& message) const {
    return Row{message, state_.isMessageFailed(message.id)};
}

void MessageListModel::setChannelId(const QString& channelId) {
    channelId_ = channelId;
    reset();
}

void MessageListModel::reset() {
    beginResetModel();
    rows_.clear();
    for (const ChatMessage& m : source()) rows_.push_back(rowFor(m));
    indexDirty_ = true;
    endResetModel();
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

bool MessageListModel::isSettled(const ChatMessage& message) {
    return !message.id.startsWith(kLocalMessageIdPrefix);
}

bool MessageListModel::isOwn(const ChatMessage& message) const {
    return state_.currentUser && message.authorId == state_.currentUser->id;
}

bool MessageListModel::showHeaderAt(int row) const {
    if (row <= 0) return true;
    const ChatMessage& m = messageAt(row);
    const ChatMessage& p = messageAt(row - 1);
    if (p.authorId != m.authorId || p.replyToId) return true;
    // Whole minutes, truncated toward zero: a message stamped before its predecessor still joins its group.
    const qint64 minutes = (m.createdAt.toMSecsSinceEpoch() - p.createdAt.toMSecsSinceEpoch()) / 60000;
    return minutes >= kGroupMinutes;
}

int MessageListModel::rowOf(const QString& messageId) const {
    if (indexDirty_) {
        index_.clear();
        index_.reserve(qsizetype(rows_.size()));
        // The first row of an id wins, as a lookup through the list would find it.
        for (int i = int(rows_.size()) - 1; i >= 0; --i) index_.insert(rows_[std::size_t(i)].message.id, i);
        indexDirty_ = false;
    }
    return index_.value(messageId, -1);
}

const ChatMessage* MessageListModel::replyTargetAt(int row) const {
    const auto& replyToId = messageAt(row).replyToId;
    if (!replyToId) return nullptr;
    const int target = rowOf(*replyToId);
    return target < 0 ? nullptr : &messageAt(target);
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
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
        default:
            return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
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
    return names;
}

bool MessageListModel::appendsDuplicate(const std::vector<ChatMessage>& next, std::size_t from) const {
    // A second row under an id that is already shown takes the slow way, which resets on it.
    QSet<QString> added;
    for (std::size_t k = from; k < next.size(); ++k) {
        if (rowOf(next[k].id) >= 0 || added.contains(next[k].id)) return true;
        added.insert(next[k].id);
    }
    return false;
}

bool MessageListModel::restructure(const std::vector<ChatMessage>& next, std::vector<char>& dirty,
                                   QSet<QString>& touched) {
    QHash<QString, int> nextIndex;
    nextIndex.reserve(qsizetype(next.size()));
    for (int j = 0; j < int(next.size()); ++j) {
        if (nextIndex.contains(next[std::size_t(j)].id)) {
            reset();
            return false;
        }
        nextIndex.insert(next[std::size_t(j)].id, j);
    }
    QSet<QString> currentIds;
    currentIds.reserve(qsizetype(rows_.size()));
    std::vector<QString> keys;
    keys.reserve(rows_.size());
    for (const Row& r : rows_) {
        keys.push_back(r.message.id);
        currentIds.insert(r.message.id);
    }
    if (currentIds.size() != qsizetype(rows_.size())) {
        reset();
        return false;
    }

    // A copy sent from here that the service acknowledged comes back under the service's id: the same row.
    std::vector<char> claimed(next.size(), 0);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!keys[i].startsWith(kLocalMessageIdPrefix) || nextIndex.contains(keys[i])) continue;
        const ChatMessage& local = rows_[i].message;
        for (std::size_t j = 0; j < next.size(); ++j) {
            const ChatMessage& candidate = next[j];
            if (claimed[j] || currentIds.contains(candidate.id)) continue;
            if (candidate.authorId == local.authorId && candidate.plaintext == local.plaintext) {
                keys[i] = candidate.id;
                claimed[j] = 1;
                break;
            }
        }
    }

    indexDirty_ = true;
    dirty.assign(rows_.size(), 0);
    for (int i = int(rows_.size()) - 1; i >= 0;) {
        if (nextIndex.contains(keys[std::size_t(i)])) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 0 && !nextIndex.contains(keys[std::size_t(i)])) --i;
        const int first = i + 1;
        beginRemoveRows({}, first, last);
        for (int k = first; k <= last; ++k) touched.insert(rows_[std::size_t(k)].message.id);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        keys.erase(keys.begin() + first, keys.begin() + last + 1);
        dirty.erase(dirty.begin() + first, dirty.begin() + last + 1);
        endRemoveRows();
        // The row that now follows the gap may start or join a group.
        if (first < int(rows_.size())) dirty[std::size_t(first)] = 1;
    }

    // Rows that stayed but changed their order: no insert or remove describes that.
    int previous = -1;
    for (const QString& key : keys) {
        const int j = nextIndex.value(key);
        if (j <= previous) {
            reset();
            return false;
        }
        previous = j;
    }

    std::size_t i = 0;
    for (std::size_t j = 0; j < next.size();) {
        if (i < keys.size() && keys[i] == next[j].id) {
            ++i;
            ++j;
            continue;
        }
        const std::size_t first = j;
        while (j < next.size() && (i >= keys.size() || keys[i] != next[j].id)) ++j;
        const std::size_t count = j - first;
        beginInsertRows({}, int(i), int(i + count - 1));
        std::vector<Row> added;
        added.reserve(count);
        for (std::size_t k = first; k < j; ++k) {
            added.push_back(rowFor(next[k]));
            touched.insert(next[k].id);
        }
        rows_.insert(rows_.begin() + std::ptrdiff_t(i), added.begin(), added.end());
        for (std::size_t k = first; k < j; ++k) keys.insert(keys.begin() + std::ptrdiff_t(i + k - first), next[k].id);
        dirty.insert(dirty.begin() + std::ptrdiff_t(i), count, 0);
        endInsertRows();
        i += count;
        if (i < rows_.size()) dirty[i] = 1;
    }
    return true;
}

void MessageListModel::sync() {
    const std::vector<ChatMessage>& next = source();
    std::vector<char> dirty;
    QSet<QString> touched;
    // The rows so far, in order, with new messages after them: the common case of an arrival or a send, told
    // without comparing the whole list's ids.
    std::size_t prefix = 0;
    const std::size_t common = std::min(rows_.size(), next.size());
    while (prefix < common && same(rows_[prefix].message.id, next[prefix].id)) ++prefix;
    if (prefix == rows_.size() && prefix == next.size()) {
        dirty.assign(rows_.size(), 0);
    } else if (prefix == rows_.size() && !appendsDuplicate(next, prefix)) {
        const int first = int(rows_.size());
        beginInsertRows({}, first, int(next.size()) - 1);
        for (std::size_t k = prefix; k < next.size(); ++k) {
            rows_.push_back(rowFor(next[k]));
            touched.insert(next[k].id);
            // The ids are new (checked above): the index grows by them.
            if (!indexDirty_) index_.insert(next[k].id, int(k));
        }
        endInsertRows();
        dirty.assign(rows_.size(), 0);
    } else if (!restructure(next, dirty, touched)) {
        return;
    }

    for (std::size_t i = 0; i < next.size(); ++i) {
        Row& row = rows_[i];
        const bool failed = state_.isMessageFailed(next[i].id);
        if (failed == row.failed && sameContent(next[i], row.message)) continue;
        Row fresh{next[i], failed};
        if (!sameGrouping(fresh.message, row.message) && i + 1 < next.size()) dirty[i + 1] = 1;
        touched.insert(row.message.id);
        touched.insert(fresh.message.id);
        if (row.message.id != fresh.message.id) indexDirty_ = true;
        row = std::move(fresh);
        dirty[i] = 1;
    }
    if (!touched.isEmpty()) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const auto& replyToId = rows_[i].message.replyToId;
            if (replyToId && touched.contains(*replyToId)) dirty[i] = 1;
        }
    }
    for (std::size_t i = 0; i < dirty.size();) {
        if (!dirty[i]) {
            ++i;
            continue;
        }
        const std::size_t first = i;
        while (i < dirty.size() && dirty[i]) ++i;
        Q_EMIT dataChanged(index(int(first)), index(int(i - 1)));
    }
}
