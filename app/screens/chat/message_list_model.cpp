#include "screens/chat/message_list_model.h"

#include "state/app_state.h"

#include <algorithm>

MessageListModel::MessageListModel(AppState& state, QString channelId, QObject* parent)
    : QAbstractListModel(parent), state_(state), channelId_(std::move(channelId)) {
    attach(state_.messagesByChannel.find(channelId_));
    // A channel that has no timeline yet gets one at its first message.
    connect(&state_.messagesByChannel, &ChannelTimelines::created, this,
            [this](const QString& id, ChannelTimeline* timeline) {
                if (id == channelId_ && !timeline_) attach(timeline);
            });
}

void MessageListModel::attach(ChannelTimeline* timeline) {
    if (timeline_) disconnect(timeline_, nullptr, this, nullptr);
    timeline_ = timeline;
    if (!timeline) return;
    connect(timeline, &ChannelTimeline::aboutToInsert, this,
            [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(timeline, &ChannelTimeline::inserted, this, [this](int first, int last) {
        endInsertRows();
        // A reply whose target just came in shows its text now.
        QSet<QString> ids;
        for (int row = first; row <= last; ++row) ids.insert(messageAt(row).id);
        markFollowing(last);
        markReplies(ids);
        flushDirty();
    });
    connect(timeline, &ChannelTimeline::aboutToReplace, this, [this](int row) {
        const ChatMessage& m = messageAt(row);
        before_ = Before{m.id, m.authorId, m.createdAt, m.replyToId, m.plaintext};
    });
    connect(timeline, &ChannelTimeline::replaced, this, [this](int row) {
        const ChatMessage& m = messageAt(row);
        dirty_.push_back(row);
        const bool regrouped =
            m.authorId != before_.authorId || m.createdAt != before_.createdAt || m.replyToId != before_.replyToId;
        if (regrouped) markFollowing(row);
        if (m.id != before_.id || m.plaintext != before_.plaintext) markReplies({before_.id, m.id});
        flushDirty();
    });
    connect(timeline, &ChannelTimeline::aboutToRemove, this, [this](int first, int last) {
        leaving_.clear();
        for (int row = first; row <= last; ++row) leaving_.insert(messageAt(row).id);
        beginRemoveRows({}, first, last);
    });
    connect(timeline, &ChannelTimeline::removed, this, [this](int first, int) {
        endRemoveRows();
        // The row that now follows the gap may start or join a group.
        markFollowing(first - 1);
        markReplies(leaving_);
        leaving_.clear();
        flushDirty();
    });
    connect(timeline, &ChannelTimeline::aboutToReset, this, [this] { beginResetModel(); });
    connect(timeline, &ChannelTimeline::wasReset, this, [this] { endResetModel(); });
    connect(timeline, &QObject::destroyed, this, [this] {
        // Its rows were emptied before it went.
        timeline_ = nullptr;
    });
}

void MessageListModel::markFollowing(int row) {
    if (row + 1 < rowCount()) dirty_.push_back(row + 1);
}

void MessageListModel::markReplies(const QSet<QString>& ids) {
    if (ids.isEmpty()) return;
    const int rows = rowCount();
    for (int i = 0; i < rows; ++i) {
        const auto& replyToId = messageAt(i).replyToId;
        if (replyToId && ids.contains(*replyToId)) dirty_.push_back(i);
    }
}

void MessageListModel::flushDirty() {
    std::sort(dirty_.begin(), dirty_.end());
    dirty_.erase(std::unique(dirty_.begin(), dirty_.end()), dirty_.end());
    for (std::size_t i = 0; i < dirty_.size();) {
        const std::size_t first = i;
        while (i + 1 < dirty_.size() && dirty_[i + 1] == dirty_[i] + 1) ++i;
        Q_EMIT dataChanged(index(dirty_[first]), index(dirty_[i]));
        ++i;
    }
    dirty_.clear();
}

const ChatMessage& MessageListModel::messageAt(int row) const {
    return (*timeline_)[std::size_t(row)];
}

bool MessageListModel::failedAt(int row) const {
    return timeline_->isFailed(messageAt(row).id);
}

void MessageListModel::setChannelId(const QString& channelId) {
    beginResetModel();
    channelId_ = channelId;
    attach(state_.messagesByChannel.find(channelId_));
    endResetModel();
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !timeline_ ? 0 : int(timeline_->size());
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
    return timeline_ ? timeline_->rowOf(messageId) : -1;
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
