/*
 * Builds the direct-message sidebar's rows from the app state and serves them to a list view
 * through the person_row roles. rowsFrom keeps the friends whose status is "accepted", in
 * friends-list order, and adds the marks of the friend's direct-message channel when the state
 * knows one. setRows installs such a vector, recomputing the shown titles and choosing between an
 * in-place refresh and a full reset. data then maps each row to the roles the row delegate paints.
 */
#include "screens/sidebars/dm_list_model.h"

#include "core/display_text.h"
#include "screens/sidebars/person_row_delegate.h"
#include "screens/sidebars/status_line.h"
#include "state/app_state.h"

#include <algorithm>

using namespace person_row;

std::vector<DmListModel::Row> DmListModel::rowsFrom(const AppState& state,
                                                    const std::optional<QString>& selectedChannelId) {
    std::vector<Row> rows;
    for (const FriendEntry& entry : state.friends) {
        // Friends with any status other than "accepted" get no row.
        if (entry.status != u"accepted") continue;
        Row row{.user = entry.user,
                .channelId = std::nullopt,
                .unread = false,
                .count = 0,
                .ringing = false,
                .presence = entry.user.status,
                .selected = false};
        // The state knows only the direct-message channels opened in this run; a friend may have none yet.
        for (const ChannelModel& channel : state.dmChannels) {
            // Channels with no peer entry are skipped; the first channel whose peer is this friend
            // wins.
            auto peer = state.dmPeerByChannel.find(channel.id);
            if (peer != state.dmPeerByChannel.end() && peer->second == entry.user.id) {
                row.channelId = channel.id;
                break;
            }
        }
        // Only a row with a known channel gets unread, count, ringing and selected; the others
        // keep false and 0 from the initializer.
        if (row.channelId) {
            row.unread = state.isChannelUnread(*row.channelId);
            auto count = state.unreadByChannel.find(*row.channelId);
            row.count = count == state.unreadByChannel.end() ? 0 : count->second;
            row.ringing = state.ringingCalls.count(*row.channelId) > 0;
            // channelId is set here, so an empty `selectedChannelId` never compares equal and
            // selects no row.
            row.selected = row.channelId == selectedChannelId;
        }
        auto presence = state.presence.find(entry.user.id);
        // The state's presence map overrides the status stored on the user; the initializer's
        // presence is always overwritten.
        row.presence = presence == state.presence.end() ? entry.user.status : presence->second;
        rows.push_back(std::move(row));
    }
    return rows;
}

void DmListModel::setRows(std::vector<Row> rows) {
    std::vector<display::Person> people;
    people.reserve(rows.size());
    for (const Row& row : rows) people.push_back({row.user.shownName(), row.user.tag});
    // Titles are rebuilt on every call and indexed in parallel with `_rows`, so they must be
    // replaced together with the rows.
    _titles = display::namesInList(people);
    // If the count matches and every position holds the same user id, only the marks changed: the
    // rows are swapped and dataChanged is emitted, so the view keeps its selection and scroll. For
    // example, A,B becoming A,B with new unread counts emits dataChanged for rows 0 to 1, while
    // A,B becoming B,A resets the model.
    const bool sameUsers =
        rows.size() == _rows.size() && std::equal(rows.begin(), rows.end(), _rows.begin(),
                                                  [](const Row& a, const Row& b) { return a.user.id == b.user.id; });
    if (sameUsers) {
        _rows = std::move(rows);
        // With no rows, index(-1) would be invalid, so nothing is emitted.
        if (!_rows.empty()) Q_EMIT dataChanged(index(0), index(int(_rows.size()) - 1));
        return;
    }
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

int DmListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant DmListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_rows.size())) return {};
    const Row& row = _rows[std::size_t(index.row())];
    switch (role) {
        case KindRole:
            // Every row of this model is a person row; there are no headings.
            return int(Kind::person);
        case Qt::DisplayRole:
        case TitleRole:
            return _titles[std::size_t(index.row())];
        case TitleWeightRole:
            return row.unread ? int(QFont::Bold) : int(QFont::Normal);
        case SubtitleRole: {
            const auto line = status_line::forSidebar(row.user.customStatus, row.user.statusEmoji);
            // No status line gives an invalid QVariant, which the delegate treats as no subtitle
            // and centres the title.
            return line ? QVariant(*line) : QVariant();
        }
        case SelectedRole:
            return row.selected;
        case TrailingRole:
            // Ringing beats a count, and a count beats the dot. A ringing row with 3 unread shows
            // the call icon; an unread row with count 0 shows the dot.
            if (row.ringing) return int(Trailing::ringing);
            if (row.count >= 1) return int(Trailing::count);
            if (row.unread) return int(Trailing::dot);
            return int(Trailing::none);
        case CountRole:
            return row.count;
        case UserIdRole:
            return row.user.id;
        default:
            return {};
    }
}
