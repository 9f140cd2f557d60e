#pragma once
// A decrypted message of a channel, held in memory for the run only. Built by the application state, never read
// from JSON.

#include "core/ordered.h"
#include "models/required.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

// Emoji to the ids of the users who reacted with it, in insertion order. Messages share one map between copies, so
// code that changes reactions builds a new map and hands it to copyWith (or lets the timeline change a map that no
// other copy holds).
using Reactions = OrderedMap<QString, OrderedSet<QString>>;
using ReactionsPtr = std::shared_ptr<const Reactions>;

// A copy sent from here carries this prefix and a microsecond count as its id until the service's echo gives it
// its own.
inline const QString kLocalMessageIdPrefix = QStringLiteral("local-");

class ChatMessage {
public:
    struct Fields {
        Required<QString> id;  // the service's id, or "local-" and a microsecond count for a copy sent from here
        Required<QString> channelId;
        Required<QString> authorId;
        Required<QString> senderDeviceId;
        Required<std::optional<QString>> replyToId;
        Required<QDateTime> createdAt;
        std::optional<QDateTime> editedAt = std::nullopt;
        bool pending = false;
        Required<QString> plaintext;
        ReactionsPtr reactions = nullptr;  // null gives the shared empty map
    };
    explicit ChatMessage(Fields fields);

    // Arguments left out keep the field, so editedAt cannot be cleared this way.
    struct Changes {
        std::optional<QDateTime> editedAt = std::nullopt;
        std::optional<bool> pending = std::nullopt;
        std::optional<QString> plaintext = std::nullopt;
        ReactionsPtr reactions = nullptr;
    };
    ChatMessage copyWith(Changes changes) const;
    // The empty map that messages without reactions share.
    static const ReactionsPtr& noReactions();

    QString id;
    QString channelId;
    QString authorId;
    QString senderDeviceId;
    std::optional<QString> replyToId;
    QDateTime createdAt;
    std::optional<QDateTime> editedAt;
    bool pending;
    QString plaintext;
    ReactionsPtr reactions;  // never null
};
