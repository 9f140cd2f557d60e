/*
 * Joins the status emoji, a blank and the custom status, then trims the whole, so a missing emoji
 * leaves no leading blank; forSidebar differs only in refusing an empty status.
 */
#include "screens/sidebars/status_line.h"

#include "core/display_text.h"

namespace status_line {

std::optional<QString> forFriends(const std::optional<QString>& customStatus, const std::optional<QString>& emoji) {
    if (!customStatus) return std::nullopt;
    return display::line(emoji.value_or(QString()) + u' ' + display::line(*customStatus)).trimmed();
}

std::optional<QString> forSidebar(const std::optional<QString>& customStatus, const std::optional<QString>& emoji) {
    if (!customStatus || customStatus->isEmpty()) return std::nullopt;
    return forFriends(customStatus, emoji);
}

}  // namespace status_line
