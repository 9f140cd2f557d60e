/*
 * Converts channel kinds to and from their upper-case wire names. Matching is exact and
 * case-sensitive, so "text", "Voice" and any unknown name all read as a text channel.
 */
#include "models/channel_type.h"

ChannelType channelTypeFromString(const QString& wire) {
    if (wire == u"TEXT") return ChannelType::text;
    if (wire == u"VOICE") return ChannelType::voice;
    if (wire == u"CATEGORY") return ChannelType::category;
    if (wire == u"DM") return ChannelType::dm;
    if (wire == u"GROUP_DM") return ChannelType::groupDm;
    return ChannelType::text;
}

QString channelTypeWireString(ChannelType type) {
    switch (type) {
        case ChannelType::text:
            return QStringLiteral("TEXT");
        case ChannelType::voice:
            return QStringLiteral("VOICE");
        case ChannelType::category:
            return QStringLiteral("CATEGORY");
        case ChannelType::dm:
            return QStringLiteral("DM");
        case ChannelType::groupDm:
            return QStringLiteral("GROUP_DM");
    }
    // Reached only with a value outside the enum, such as one cast from an integer; it is written,
    // and read back, as text.
    return QStringLiteral("TEXT");
}
