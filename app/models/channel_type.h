#pragma once
// The kinds of channel. Unknown wire strings read as text channels, so a new kind on the service never fails a read.

#include <QString>

enum class ChannelType { text, voice, category, dm, groupDm };

ChannelType channelTypeFromString(const QString& wire);
// "TEXT", "VOICE", "CATEGORY", "DM" or "GROUP_DM".
QString channelTypeWireString(ChannelType type);
