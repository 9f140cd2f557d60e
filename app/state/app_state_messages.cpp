// Encrypted messages: sending with a pending local copy, edits, deletions, reactions, history loads and the
// message events of the gateway. Texts live in memory for the run only.

#include "state/app_state.h"

#include "core/app_notifications.h"
#include "core/async.h"
#include "core/release.h"
#include "state/message_parts.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <tuple>

using namespace std::chrono_literals;
using namespace message_parts;

namespace {
constexpr auto kDeviceListMaxAge = std::chrono::microseconds(120s).count();
// From this many items on, a history load gives its freed heap back; shorter ones leave too little to matter.
constexpr std::size_t kLongHistoryItems = 500;
}  // namespace

void AppState::_readUpTo(const QString& channelId, const QDateTime& at) {
    auto it = lastReadAt.find(channelId);
    if (it == lastReadAt.end() || it->second < at) lastReadAt[channelId] = at;
}

void AppState::channelShown(const QString& channelId) {
    _shownChannels[channelId] += 1;
}

void AppState::channelHidden(const QString& channelId) {
    auto it = _shownChannels.find(channelId);
    if (it == _shownChannels.end()) return;
    if (it->second <= 1) {
        _shownChannels.erase(it);
    } else {
        it.value() -= 1;
    }
}

QDateTime AppState::_now() const {
    return QDateTime::fromMSecsSinceEpoch(_clock.nowMicros() / 1000, Qt::UTC);
}

std::int64_t AppState::_nextLocalMicros() {
    // Two sends within one microsecond must not share a local id: the pending mark is cleared by id.
    _lastLocalMicros = std::max(_clock.nowMicros(), _lastLocalMicros + 1);
    return _lastLocalMicros;
}

bool AppState::isMessageFailed(const QString& messageId) const {
    for (const auto& entry : messagesByChannel) {
        if (entry.second->isFailed(messageId)) return true;
    }
    return false;
}

QCoro::Task<Json> AppState::_devicesForCached(QString userId) {
    QPointer self(this);
    const auto now = _clock.nowMicros();
    if (auto it = deviceListCache.find(userId); it != deviceListCache.end()) {
        if (now - it->second.fetchedAtMicros < kDeviceListMaxAge) co_return it->second.devices;
    }
    ApiResponse reply = co_await api.devicesFor(userId);
    Json devices = requireDevices(reply.body);
    if (self) deviceListCache[userId] = DeviceList{devices, _clock.nowMicros()};
    co_return devices;
}

void AppState::_dropStaleDeviceList(const QString& userId, const QString& senderDeviceId) {
    auto it = deviceListCache.find(userId);
    if (it == deviceListCache.end()) return;
    for (const Json& device : it->second.devices) {
        if (device.is_object() && json::optString(device, "id") == senderDeviceId) return;
    }
    deviceListCache.erase(it);
}

QCoro::Task<AppState::SendRecipients> AppState::recipientsForSend(ChannelModel channel) {
    QPointer self(this);
    if (channel.serverId && membersByServer.find(*channel.serverId) == membersByServer.end()) {
        // Without the members the message would go to the own devices only.
        try {
            QCoro::Task<> loading = refreshMembers(*channel.serverId);
            co_await loading;
        } catch (...) {
        }
        if (!self || membersByServer.find(*channel.serverId) == membersByServer.end()) {
            co_return SendRecipients{{}, SendRefusal::membersNotLoaded};
        }
    }
    QStringList ids = recipientIdsFor(channel);
    if (!channel.serverId && ids.isEmpty()) co_return SendRecipients{{}, SendRefusal::noRecipient};
    co_return SendRecipients{std::move(ids), std::nullopt};
}

QCoro::Task<> AppState::sendDirectMessage(QString channelId, QString text, QStringList recipientIds,
                                          std::optional<QString> replyToId) {
    QCoro::Task<> sending =
        outbox.send(std::move(channelId), std::move(text), std::move(recipientIds), std::move(replyToId));
    co_await sending;
}

QCoro::Task<> AppState::_onMessageCreate(Json data) {
    QPointer self(this);
    if (!currentUser) co_return;
    const QString me = currentUser->id;
    try {
        const QString authorId = json::requireString(data, "authorId");
        const QString senderDeviceId = json::requireString(data, "senderDeviceId");
        _dropStaleDeviceList(authorId, senderDeviceId);
        if (authorId == me && deviceId && senderDeviceId == *deviceId) {
            // This device's own copy cannot be decrypted here; it only tells the local copy its service id.
            outbox.adoptEcho(data);
            co_return;
        }
        const QString messageType = json::requireString(data, "messageType");
        const QString ciphertext = json::requireString(data, "ciphertext");
        const QByteArray bytes = co_await e2ee.decryptFromDevice(ciphertext, messageType, senderDeviceId, authorId);
        if (!self || !currentUser || currentUser->id != me) co_return;

        ChatMessage message({.id = json::requireString(data, "id"),
                             .channelId = json::requireString(data, "channelId"),
                             .authorId = authorId,
                             .senderDeviceId = senderDeviceId,
                             .replyToId = json::optString(data, "replyToId"),
                             .createdAt = requireTime(data, "createdAt"),
                             .plaintext = requireUtf8(bytes)});
        const QString channelId = message.channelId;
        const QDateTime createdAt = message.createdAt;
        const QString messageId = message.id;
        const std::pair<bool, int> unreadBefore = _unreadMark(channelId);
        messagesByChannel[channelId].append(std::move(message));
        lastMessageAt[channelId] = createdAt;
        if (isChannelShown(channelId)) {
            // Seen as it arrives: the channel stays read.
            _readUpTo(channelId, createdAt);
            unreadByChannel[channelId] = 0;
        } else if (authorId != me) {
            unreadByChannel[channelId] += 1;
        }
        if (auto typing = typingByChannel.find(channelId); typing != typingByChannel.end()) {
            typing.value().erase(authorId);
        }
        ChangeSet what(Change::Messages, channelId);
        what.merge({Change::Typing, channelId});
        // A message read as it arrives leaves the channel's mark as it was: the shell and the sidebars have
        // nothing to follow, however fast messages come.
        if (_unreadMark(channelId) != unreadBefore) what.merge({Change::Unread, channelId});
        notifyListeners(what);

        if (!appInForeground && authorId != me) {
            std::optional<QString> author;
            if (auto info = userInfoFor(authorId)) author = info->shownName();
            AppNotifications::notifyMessage(qHash(messageId), author);
        }
    } catch (...) {
        // A message that does not decrypt or read is dropped for good; its protocol message is spent.
    }
}

QCoro::Task<> AppState::loadHistory(QString channelId) {
    QPointer self(this);
    const auto epoch = _sessionEpoch;
    // Loads of one channel take their turns in the order they started (the channel was left and opened again
    // while the first still decrypted): a later one fetches at once but decrypts and merges only once the earlier
    // ones are done, so it reuses their texts instead of spending the same protocol messages again, and its list
    // is the one that stays.
    const std::uint64_t load = ++_lastHistoryLoad;
    _historyLoads[channelId].insert(load);
    // From before the request on, the timeline notes what comes into the list and what is deleted: the reply is
    // older than either, so the merge keeps the one and leaves out the other.
    ChannelTimeline& timeline = messagesByChannel[channelId];
    timeline.watch();
    struct Turn {
        QPointer<AppState> state;
        QPointer<ChannelTimeline> timeline;
        QString channelId;
        std::uint64_t load;
        ~Turn() {
            if (timeline) timeline->unwatch();
            if (!state) return;
            if (auto it = state->_historyLoads.find(channelId); it != state->_historyLoads.end()) {
                it.value().erase(load);
                if (it->second.empty()) {
                    state->_historyLoads.erase(it);
                    state->_heldUpdates.erase(channelId);
                }
            }
            Q_EMIT state->historyLoadEnded(channelId);
        }
    } turn{self, &timeline, channelId, load};
    auto earlierRunning = [&] {
        auto it = _historyLoads.find(channelId);
        return it != _historyLoads.end() && *it->second.begin() < load;
    };
    ApiResponse reply = co_await api.messageHistory(channelId);
    if (!self || epoch != _sessionEpoch) co_return;
    while (earlierRunning()) {
        co_await qCoro(this, &AppState::historyLoadEnded);
        if (!self || epoch != _sessionEpoch) co_return;
    }
    // A sign-out drops the timeline with the session; the epoch tells first.
    auto current = [&] { return self && epoch == _sessionEpoch && turn.timeline; };
    if (!current()) co_return;
    if (!reply.body.is_array()) json::typeError("history", "list", reply.body);
    const QString me = currentUser ? currentUser->id : QString();
    const QString myDevice = deviceId.value_or(QString());

    // The reply's items in its order: one already in the list by its id and the row it was found at (its copy is
    // taken from the list at the merge), a new one with its decrypted copy.
    struct Item {
        QString id;
        std::optional<ChatMessage> fresh;
        int row = -1;
    };
    std::vector<Item> collected;
    QSet<QString> collectedIds;
    std::size_t reused = 0;
    // Sized once: growing a list of a hundred thousand items moves all of them in one turn of the loop.
    collected.reserve(reply.body.size());
    collectedIds.reserve(qsizetype(reply.body.size()));
    // While the list's ids and order stay as they are, the rows found for the items stay true.
    const std::uint64_t revision = timeline.revision();
    std::optional<QDateTime> newestCollected;
    auto noteTime = [&](const QDateTime& at) {
        if (!newestCollected || *newestCollected < at) newestCollected = at;
    };
    Slicer slicer;
    for (const Json& item : reply.body) {
        // Every item gives the loop a turn when due, reused ones too (a reused text skips the rest of the body).
        co_await slicer.maybeYield();
        if (!current()) co_return;
        try {
            const QString id = json::requireString(item, "id");
            // Deleted since the request: nothing of it is shown again, and nothing is decrypted for it.
            if (collectedIds.contains(id) || timeline.deletedWhileWatched(id)) continue;
            // A text already in memory is reused: its protocol message is spent. The timeline is asked afresh for
            // every item, so a message that arrived while this load waited counts too.
            int row = timeline.rowOf(id);
            const ChatMessage* shown = row < 0 ? nullptr : &timeline[std::size_t(row)];
            const QString authorId = shown ? shown->authorId : json::requireString(item, "authorId");
            const QString senderDeviceId = shown ? shown->senderDeviceId : json::requireString(item, "senderDeviceId");
            // Sent from this device: it carries what this device encrypted for itself, which no copy here can
            // decrypt but a copy still waiting for its echo (or failed for the want of one) recognises.
            const bool fromHere = !me.isEmpty() && authorId == me && senderDeviceId == myDevice;
            const std::optional<QString> ownCiphertext = fromHere ? json::optString(item, "ciphertext") : std::nullopt;
            if (!shown && ownCiphertext && timeline.confirm(*ownCiphertext, id, requireTime(item, "createdAt"))) {
                row = timeline.rowOf(id);
                shown = row < 0 ? nullptr : &timeline[std::size_t(row)];
            }
            if (shown) {
                noteTime(shown->createdAt);
                collected.push_back(Item{id, std::nullopt, row});
                collectedIds.insert(id);
                ++reused;
                continue;
            }
            QString text;
            if (std::optional<QString> own = timeline.ownText(id)) {
                text = *own;
            } else if (std::optional<ChannelTimeline::Departed> departed =
                           ownCiphertext ? timeline.takeDeparted(*ownCiphertext, id) : std::nullopt) {
                // Its copy was sent again or discarded, but the service has this one.
                text = departed->text;
            } else {
                const QString messageType = json::requireString(item, "messageType");
                const QString ciphertext = json::requireString(item, "ciphertext");
                const QByteArray bytes =
                    co_await e2ee.decryptFromDevice(ciphertext, messageType, senderDeviceId, authorId);
                if (!current()) co_return;
                text = requireUtf8(bytes);
            }
            std::optional<QDateTime> editedAt;
            if (json::find(item, "editedAt")) editedAt = requireTime(item, "editedAt");
            ChatMessage fresh({.id = id,
                               .channelId = json::requireString(item, "channelId"),
                               .authorId = authorId,
                               .senderDeviceId = senderDeviceId,
                               .replyToId = json::optString(item, "replyToId"),
                               .createdAt = requireTime(item, "createdAt"),
                               .editedAt = editedAt,
                               .plaintext = text});
            noteTime(fresh.createdAt);
            collected.push_back(Item{id, std::move(fresh), -1});
            collectedIds.insert(id);
        } catch (...) {
            // An item that does not decrypt or read is left out.
        }
        if (!current()) co_return;
    }
    // A channel opened again after its messages came while it was not shown: every item of the reply is in the list
    // already, in the list's order, and the rows after them stay. The merge below would make the list it has, so it
    // is left as it is; told by ids, without copying a message.
    const bool unchanged = timeline.revision() == revision;
    auto alreadyMerged = [&] {
        if (reused != collected.size()) return false;
        std::size_t row = 0;
        // Newest first, as the reply gave them; the rows found for them hold while the list did not change.
        for (auto it = collected.crbegin(); it != collected.crend(); ++it) {
            const int at = unchanged ? it->row : timeline.rowOf(it->id);
            if (at < 0) continue;  // deleted since: it stays deleted
            if (at != int(row)) return false;
            ++row;
        }
        for (; row < timeline.size(); ++row) {
            const ChatMessage& m = timeline[row];
            if (collectedIds.contains(m.id)) return false;
            if (!timeline.cameWhileWatched(m.id) && !m.id.startsWith(kLocalMessageIdPrefix)) return false;
        }
        return true;
    };
    const bool inPlace = alreadyMerged();
    if (!inPlace) {
        std::reverse(collected.begin(), collected.end());
        // The list may have changed while the items were decrypted: a collected message takes its current copy
        // (edits, reactions), one deleted meanwhile stays deleted, and messages that came into the list during the
        // load stay, as do local copies still waiting for their service id or that never went out: their protocol
        // messages cannot be decrypted a second time.
        std::vector<ChatMessage> next;
        next.reserve(collected.size() + timeline.size());
        for (Item& item : collected) {
            if (const ChatMessage* latest = timeline.find(item.id)) {
                next.push_back(*latest);
            } else if (item.fresh && !timeline.deletedWhileWatched(item.id)) {
                next.push_back(std::move(*item.fresh));
            }
        }
        for (const ChatMessage& m : timeline) {
            if (collectedIds.contains(m.id)) continue;
            if (timeline.cameWhileWatched(m.id) || m.id.startsWith(kLocalMessageIdPrefix)) next.push_back(m);
        }
        timeline.assign(std::move(next));
    }
    if (!timeline.empty()) {
        // Left as it was: the list is the reply's items, with their times seen above, and the rows after them.
        const bool seen = inPlace && unchanged && newestCollected;
        QDateTime newest = seen ? *newestCollected : timeline.front().createdAt;
        for (std::size_t row = seen ? collected.size() : 0; row < timeline.size(); ++row)
            newest = std::max(newest, timeline[row].createdAt);
        lastMessageAt[channelId] = newest;
    }
    notifyListeners({Change::Messages, channelId});
    // The parsed body of a long history is a tree of many small blocks, and what the merge read is a copy of every
    // message: both are freed on a pool thread, and after a long history the heap they and the parse left free goes
    // back to the system.
    const bool longHistory = reply.body.size() >= kLongHistoryItems;
    releaseOffThread(std::make_tuple(std::move(reply.body), std::move(collected), std::move(collectedIds)),
                     longHistory);

    // Edits that came for messages this load has only now brought: newer than the reply's texts.
    if (auto held = _heldUpdates.find(channelId); held != _heldUpdates.end()) {
        std::vector<Json> updates = std::move(held.value());
        _heldUpdates.erase(held);
        for (Json& data : updates) {
            const std::optional<QString> id = json::optString(data, "id");
            const ChatMessage* m = id ? timeline.find(*id) : nullptr;
            if (!m) continue;
            const Json* at = json::find(data, "editedAt");
            const std::optional<QDateTime> editedAt =
                at && at->is_string() ? parseIsoDateTime(json::toQString(at->get<std::string>())) : std::nullopt;
            if (m->editedAt && editedAt && *editedAt <= *m->editedAt) continue;
            QCoro::Task<> applying = _onMessageUpdate(std::move(data));
            co_await applying;
            if (!current()) co_return;
        }
    }

    try {
        ApiResponse reactionsReply = co_await api.channelReactions(channelId);
        if (!current()) co_return;
        if (!reactionsReply.body.is_array()) json::typeError("reactions", "list", reactionsReply.body);
        OrderedMap<QString, std::shared_ptr<Reactions>> groups;
        for (const Json& item : reactionsReply.body) {
            auto& group = groups[json::requireString(item, "messageId")];
            if (!group) group = std::make_shared<Reactions>();
            (*group)[json::requireString(item, "emoji")].insert(json::requireString(item, "userId"));
        }
        for (const auto& [messageId, group] : groups) {
            const int row = timeline.rowOf(messageId);
            if (row < 0) continue;
            const ChatMessage& m = timeline[std::size_t(row)];
            timeline.replaceAt(row, m.copyWith({.reactions = group}));
        }
    } catch (...) {
        // Without the reactions the messages keep the ones they had.
    }
    if (!current()) co_return;
    markChannelRead(channelId);
}

QCoro::Task<> AppState::retryMessage(QString channelId, QString localId) {
    QCoro::Task<> retrying = outbox.retry(std::move(channelId), std::move(localId));
    co_await retrying;
}

void AppState::discardMessage(const QString& channelId, const QString& localId) {
    outbox.discard(channelId, localId);
}

QCoro::Task<> AppState::editMessage(QString channelId, QString messageId, QString text, QStringList recipientIds) {
    QPointer self(this);
    if (!currentUser) throw AppError("not signed in");
    const auto epoch = _sessionEpoch;
    QStringList users = recipientIds;
    users.push_back(currentUser->id);
    Outbox::Sealed sealed = co_await outbox.seal(users, text.toUtf8(), Outbox::Mode::edit);
    if (!self) co_return;
    co_await api.editMessage(messageId, std::move(sealed.ciphers));
    if (!self || epoch != _sessionEpoch) co_return;

    if (ChannelTimeline* timeline = messagesByChannel.find(channelId)) {
        if (const ChatMessage* m = timeline->find(messageId)) {
            timeline->replace(messageId, m->copyWith({.editedAt = _now(), .plaintext = text}));
            notifyListeners({Change::Messages, channelId});
        }
    }
}

QCoro::Task<> AppState::_onMessageUpdate(Json data) {
    QPointer self(this);
    try {
        const QString channelId = json::requireString(data, "channelId");
        const QString id = json::requireString(data, "id");
        ChannelTimeline* timeline = messagesByChannel.find(channelId);
        const ChatMessage* stored = timeline ? timeline->find(id) : nullptr;
        if (!stored) {
            // A load of the channel that is running may bring the message: the edit waits for it there.
            if (_historyLoads.find(channelId) != _historyLoads.end()) _heldUpdates[channelId].push_back(data);
            co_return;
        }
        const QString authorId = stored->authorId;
        const QString senderDeviceId = stored->senderDeviceId;
        const QByteArray bytes =
            co_await e2ee.decryptFromDevice(json::requireString(data, "ciphertext"),
                                            json::requireString(data, "messageType"), senderDeviceId, authorId);
        if (!self) co_return;
        const QString text = requireUtf8(bytes);
        const QDateTime editedAt = requireTime(data, "editedAt");
        // Looked up again: the list may have changed while the text decrypted.
        if (ChannelTimeline* current = messagesByChannel.find(channelId)) {
            if (const ChatMessage* m = current->find(id)) {
                current->replace(id, m->copyWith({.editedAt = editedAt, .plaintext = text}));
                notifyListeners({Change::Messages, channelId});
            }
        }
    } catch (...) {
        // An edit that does not decrypt (for example one sent from another device of the author) is ignored.
    }
}

QCoro::Task<> AppState::deleteMessage(QString channelId, QString messageId) {
    QPointer self(this);
    co_await api.deleteMessage(messageId);
    if (!self) co_return;
    if (ChannelTimeline* timeline = messagesByChannel.find(channelId)) timeline->removeAll(messageId);
    notifyListeners({Change::Messages, channelId});
}

void AppState::_onMessageDelete(const Json& data) {
    const QString channelId = json::requireString(data, "channelId");
    const Json* id = json::find(data, "id");
    if (ChannelTimeline* timeline = messagesByChannel.find(channelId); timeline && id && id->is_string()) {
        const QString messageId = json::toQString(id->get<std::string>());
        timeline->removeAll(messageId);
    }
    notifyListeners({Change::Messages, channelId});
}

QCoro::Task<> AppState::toggleReaction(QString channelId, QString messageId, QString emoji) {
    QPointer self(this);
    if (!currentUser) co_return;
    const QString me = currentUser->id;
    ChannelTimeline* timeline = messagesByChannel.find(channelId);
    const ChatMessage* message = timeline ? timeline->find(messageId) : nullptr;
    if (!message) co_return;

    bool mine = false;
    if (auto it = message->reactions->find(emoji); it != message->reactions->end()) mine = it->second.contains(me);

    Json data = Json::object();
    data["channelId"] = json::str(channelId);
    data["messageId"] = json::str(messageId);
    data["emoji"] = json::str(emoji);
    data["userId"] = json::str(me);
    if (mine) {
        co_await api.removeReaction(messageId, emoji);
    } else {
        co_await api.addReaction(messageId, emoji);
    }
    if (!self) co_return;
    _onReaction(data, !mine);
}

void AppState::_onReaction(const Json& data, bool add) {
    const QString channelId = json::requireString(data, "channelId");
    const QString messageId = json::requireString(data, "messageId");
    const QString emoji = json::requireString(data, "emoji");
    const QString userId = json::requireString(data, "userId");
    ChannelTimeline* timeline = messagesByChannel.find(channelId);
    const int row = timeline ? timeline->rowOf(messageId) : -1;
    if (row < 0) return;
    timeline->changeReactions(row, [&](Reactions& reactions) {
        if (add) {
            reactions[emoji].insert(userId);
        } else if (auto it = reactions.find(emoji); it != reactions.end()) {
            it.value().erase(userId);
            if (it->second.empty()) reactions.erase(it);
        }
    });
    notifyListeners({Change::Messages, channelId});
}
