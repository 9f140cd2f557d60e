#pragma once
// The status line under a person's name: the status emoji, a blank and the custom status, trimmed as a whole.

#include <QString>

#include <optional>

namespace status_line {

// The line of the side columns: none unless the custom status is set and not empty.
std::optional<QString> forSidebar(const std::optional<QString>& customStatus, const std::optional<QString>& emoji);
// The line of the friends list: none only when the custom status is none; a set, empty one gives an empty line.
std::optional<QString> forFriends(const std::optional<QString>& customStatus, const std::optional<QString>& emoji);

}  // namespace status_line
