/*
 * Turns a server's member vector into a flat list of heading and person rows for the member
 * sidebar. setMembers computes the shown names, splits members into online and offline by
 * presence, and sorts each group by name. It then builds the online heading and rows, adds the
 * offline heading and rows only when there are offline members, and refreshes in place or resets.
 * data and memberAt tell heading rows apart, so the delegate and the click handler can skip them.
 */
#include "screens/sidebars/member_list_model.h"

#include "core/display_text.h"
#include "l10n/l.h"
#include "models/color_codec.h"
#include "models/role_color.h"
#include "screens/sidebars/person_row_delegate.h"
#include "screens/sidebars/status_line.h"

#include <algorithm>
#include <iterator>

using namespace person_row;

QString MemberListModel::shownName(const ServerMember& member) {
    // Whether an optional is set decides the choice, not whether its text is empty.
    if (member.nickname) return *member.nickname;
    if (member.displayName) return *member.displayName;
    return member.username;
}

void MemberListModel::setMembers(const std::vector<ServerMember>& members, const L& texts) {
    std::vector<display::Person> people;
    people.reserve(members.size());
    for (const ServerMember& m : members) people.push_back({shownName(m), m.tag});
    // `names` matches `members` index for index, with the tag added where two names would collide.
    const std::vector<QString> names = display::namesInList(people);
    std::vector<Row> online, offline;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const ServerMember& m = members[i];
        Row row{.heading = false, .text = names[i], .member = m};
        (m.status == PresenceStatus::offline ? offline : online).push_back(std::move(row));
    }
    // QString's ordering compares UTF-16 code units, so capitals sort before lower case, as the list wants.
    const auto byName = [](const Row& a, const Row& b) { return a.text < b.text; };
    // The sort is stable, so equal names keep their order from `members`.
    std::stable_sort(online.begin(), online.end(), byName);
    std::stable_sort(offline.begin(), offline.end(), byName);

    std::vector<Row> next;
    // Members plus at most two headings.
    next.reserve(members.size() + 2);
    // The online heading is always present, even with zero online. For example, 0 online and 3
    // offline give five rows: "online 0", "offline 3" and the three members.
    next.push_back({.heading = true, .text = texts.membersOnline(qint64(online.size())), .member = {}});
    std::move(online.begin(), online.end(), std::back_inserter(next));
    if (!offline.empty()) {
        next.push_back({.heading = true, .text = texts.membersOffline(qint64(offline.size())), .member = {}});
        std::move(offline.begin(), offline.end(), std::back_inserter(next));
    }

    // Heading rows hold a default member, so they compare equal to each other. The same sequence
    // means only texts or fields changed, such as a renamed member or a new language for the
    // headings, and dataChanged is enough.
    const bool sameRows = next.size() == _rows.size() &&
                          std::equal(next.begin(), next.end(), _rows.begin(), [](const Row& a, const Row& b) {
                              return a.heading == b.heading && a.member.userId == b.member.userId;
                          });
    if (sameRows) {
        _rows = std::move(next);
        // With no rows, index(-1) would be invalid.
        if (!_rows.empty()) Q_EMIT dataChanged(index(0), index(int(_rows.size()) - 1));
        return;
    }
    beginResetModel();
    _rows = std::move(next);
    endResetModel();
}

int MemberListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

const ServerMember* MemberListModel::memberAt(int row) const {
    // Negative, out-of-range and heading rows give null. The pointer points into `_rows`, so it
    // must not be kept across setMembers.
    if (row < 0 || row >= int(_rows.size()) || _rows[row].heading) return nullptr;
    return &_rows[row].member;
}

QVariant MemberListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_rows.size())) return {};
    const Row& row = _rows[index.row()];
    // Heading rows answer only the kind and the title; every other role is empty.
    if (row.heading) {
        switch (role) {
            case KindRole:
                return int(Kind::heading);
            case Qt::DisplayRole:
            case TitleRole:
                return row.text;
            default:
                return {};
        }
    }
    const ServerMember& m = row.member;
    // A role colour takes precedence over a name colour; with neither, the title keeps the default
    // colour and weight 400.
    const std::optional<std::int64_t> colour = m.roleColor ? m.roleColor : m.nameColor;
    switch (role) {
        case KindRole:
            return int(Kind::person);
        case Qt::DisplayRole:
        case TitleRole:
            return row.text;
        case TitleColorRole:
            return colour ? QVariant(dbIntToShownColor(*colour)) : QVariant();
        case TitleWeightRole:
            return colour ? 600 : 400;
        case SubtitleRole: {
            const auto line = status_line::forSidebar(m.customStatus, m.statusEmoji);
            return line ? QVariant(*line) : QVariant();
        }
        case SelectedRole:
            // Member rows are never drawn as selected.
            return false;
        case TrailingRole:
            return int(m.badges.empty() ? Trailing::none : Trailing::emoji);
        case EmojiRole:
            // Only the first badge is shown.
            return m.badges.empty() ? QVariant() : QVariant(m.badges.front().icon);
        case UserIdRole:
            return m.userId;
        default:
            return {};
    }
}
