#pragma once
// A person's presence. One rule reads every presence text (records, presence events, the status the user picks):
// exactly "online", "idle" or "dnd", anything else offline.

#include <QString>

#include <optional>

enum class PresenceStatus { online, idle, dnd, offline };

PresenceStatus presenceStatusFromString(const QString& wire);
// An absent or null value is offline.
PresenceStatus presenceStatusFromString(const std::optional<QString>& wire);
// "online", "idle", "dnd" or "offline".
QString presenceStatusWireString(PresenceStatus status);
