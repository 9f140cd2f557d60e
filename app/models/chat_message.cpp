/*
 * Builds messages from named fields and makes changed copies of them, while keeping the reactions
 * pointer non-null throughout.
 */
#include "models/chat_message.h"

// A null reactions field is replaced by the shared empty map, which keeps the field's never-null
// rule.
ChatMessage::ChatMessage(Fields f)
    : id(std::move(f.id).take()),
      channelId(std::move(f.channelId).take()),
      authorId(std::move(f.authorId).take()),
      senderDeviceId(std::move(f.senderDeviceId).take()),
      replyToId(std::move(f.replyToId).take()),
      createdAt(std::move(f.createdAt).take()),
      editedAt(std::move(f.editedAt)),
      pending(f.pending),
      plaintext(std::move(f.plaintext).take()),
      reactions(f.reactions ? std::move(f.reactions) : noReactions()) {}

const ReactionsPtr& ChatMessage::noReactions() {
    // One empty map for every message without reactions: most messages have none.
    static const ReactionsPtr none = std::make_shared<const Reactions>();
    return none;
}

ChatMessage ChatMessage::copyWith(Changes c) const {
    // The copy takes the reactions pointer, not the map, so it shares the map until a new one is
    // given.
    ChatMessage copy = *this;
    if (c.editedAt) copy.editedAt = std::move(c.editedAt);
    // pending is an optional bool, so false is applied too; only an absent value keeps the old
    // one.
    if (c.pending) copy.pending = *c.pending;
    if (c.plaintext) copy.plaintext = std::move(*c.plaintext);
    if (c.reactions) copy.reactions = std::move(c.reactions);
    return copy;
}
