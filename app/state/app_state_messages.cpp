// Encrypted messages: sending with a pending local copy, edits, deletions, reactions, history loads and the
// message events of the gateway. Texts live in memory for the run only.

#include "state/app_state.h"

#include "core/app_notifications.h"
#include "core/async.h"
#include "core/codec.h"

#include <QHash>
#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <exception>

using namespace std::chrono_literals;

namespace {
constexpr auto kDeviceListMaxAge = std::chrono::microseconds(120s).count();

// Long loops of encryption or decryption give the event loop a turn once they have held it this long.
constexpr auto kSliceBudget = 4ms;

class Slicer {
public:
    QCoro::Task<> maybeYield() {
        if (std::chrono::steady_clock::now() - start_ < kSliceBudget) co_return;
        co_await QCoro::sleepFor(0ms);
        start_ = std::chrono::steady_clock::now();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The position of every message of one channel's list by id. It notes which list it was built from and how that
// list looked (its storage, length and last id); a lookup in a list that differs rebuilds it, and a found position
// is checked against the list before it is used.
class MessageIndex {
public:
    const ChatMessage* find(const std::vector<ChatMessage>* list, const QString& id) {
        if (!list || list->empty()) return nullptr;
        if (list != list_ || list->data() != data_ || list->size() != size_ || list->back().id != lastId_)
            rebuild(*list);
        const auto it = positions_.constFind(id);
        if (it == positions_.cend()) return nullptr;
        const ChatMessage& m = (*list)[std::size_t(*it)];
        return m.id == id ? &m : nullptr;
    }

private:
    void rebuild(const std::vector<ChatMessage>& list) {
        list_ = &list;
        data_ = list.data();
        size_ = list.size();
        lastId_ = list.back().id;
        positions_.clear();
        positions_.reserve(qsizetype(list.size()));
        // The first message of an id wins, as a search from the front would find it.
        for (qsizetype i = qsizetype(list.size()) - 1; i >= 0; --i) positions_.insert(list[std::size_t(i)].id, i);
    }
    const std::vector<ChatMessage>* list_ = nullptr;
    const ChatMessage* data_ = nullptr;
    std::size_t size_ = 0;
    QString lastId_;
    QHash<QString, qsizetype> positions_;
};

std::optional<QDateTime> parseTime(const Json& obj, std::string_view key) {
    return parseIsoDateTime(json::requireString(obj, key));
}

QDateTime requireTime(const Json& obj, std::string_view key) {
    auto t = parseTime(obj, key);
    if (!t) throw JsonError(std::string(key) + ": not a date and time");
    return *t;
}

QString requireUtf8(const QByteArray& bytes) {
    auto text = codec::fromUtf8(bytes);
    if (!text) throw AppError("message text is not UTF-8");
    return *text;
}

Json cipherEntry(const OutgoingCipher& cipher) {
    Json entry = Json::object();
    entry["recipientDeviceId"] = json::str(cipher.deviceId);
    entry["messageType"] = json::str(cipher.messageType);
    entry["ciphertext"] = json::str(cipher.ciphertext);
    return entry;
}

QString requireDeviceId(const Json& device) {
    return json::requireString(json::requireObject(device, "device"), "id");
}

const Json& requireDevices(const Json& body) {
    return json::requireArray(json::requireObject(body, "devices"), "devices");
}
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

std::vector<ChatMessage>* AppState::_messagesOf(const QString& channelId) {
    auto it = messagesByChannel.find(channelId);
    return it == messagesByChannel.end() ? nullptr : &it.value();
}

const ChatMessage* AppState::_findMessage(const QString& channelId, const QString& messageId) {
    auto* list = _messagesOf(channelId);
    if (!list) return nullptr;
    auto it = std::find_if(list->begin(), list->end(), [&](const ChatMessage& m) { return m.id == messageId; });
    return it == list->end() ? nullptr : &*it;
}

void AppState::_replaceMessage(const QString& channelId, const QString& messageId, const ChatMessage& replacement) {
    if (auto* list = _messagesOf(channelId)) {
        for (ChatMessage& m : *list) {
            if (m.id == messageId) {
                m = replacement;
                return;
            }
        }
    }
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

QCoro::Task<> AppState::sendDirectMessage(QString channelId, QString text, QStringList recipientIds,
                                          std::optional<QString> replyToId) {
    QPointer self(this);
    if (!currentUser) throw AppError("not signed in");
    const auto epoch = _sessionEpoch;
    const QString me = currentUser->id;
    const QString myDevice = deviceId.value_or(QString());

    const std::int64_t micros = _nextLocalMicros();
    const QString localId = kLocalMessageIdPrefix + QString::number(micros);
    const QDateTime createdAt = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC);
    messagesByChannel[channelId].push_back(ChatMessage({.id = localId,
                                                        .channelId = channelId,
                                                        .authorId = me,
                                                        .senderDeviceId = myDevice,
                                                        .replyToId = replyToId,
                                                        .createdAt = createdAt,
                                                        .pending = true,
                                                        .plaintext = text}));
    lastMessageAt[channelId] = createdAt;
    lastReadAt[channelId] = createdAt;
    notifyListeners();

    QStringList users = recipientIds;
    users.push_back(me);

    std::exception_ptr failure;
    bool delivered = false;
    QStringList ownCiphertexts;
    try {
        std::vector<QCoro::Task<Json>> fetches;
        for (const QString& user : users) fetches.push_back(_devicesForCached(user));
        std::vector<Json> lists = co_await whenAll(std::move(fetches));
        if (!self || epoch != _sessionEpoch) co_return;

        const QByteArray bytes = text.toUtf8();
        Json ciphers = Json::array();
        Slicer slicer;
        for (qsizetype i = 0; i < users.size(); ++i) {
            for (const Json& device : lists[std::size_t(i)]) {
                const QString target = requireDeviceId(device);
                try {
                    OutgoingCipher cipher = co_await e2ee.encryptForDevice(target, users[i], bytes);
                    if (!self) co_return;
                    if (users[i] == me && target == myDevice) ownCiphertexts.push_back(cipher.ciphertext);
                    ciphers.push_back(cipherEntry(cipher));
                } catch (...) {
                    // That device gets no copy; the others still do.
                }
                if (!self) co_return;
                co_await slicer.maybeYield();
                if (!self || epoch != _sessionEpoch) co_return;
            }
        }

        // Not before the ratchet state it was encrypted with is stored (the stores write in the background).
        co_await e2ee.written();
        if (!self || epoch != _sessionEpoch) co_return;
        if (!gateway) throw AppError("no gateway connection");
        Json frame = Json::object();
        frame["channelId"] = json::str(channelId);
        frame["ciphers"] = ciphers;
        frame["replyToId"] = json::strOrNull(replyToId);
        const bool open = gateway->isOpen();
        gateway->send(QStringLiteral("MESSAGE_CREATE"), std::move(frame));
        if (!open) throw AppError("message not sent: the gateway is not connected");
        if (ciphers.empty()) throw AppError("message not sent: no device could be encrypted for");
        delivered = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || epoch != _sessionEpoch) co_return;

    if (auto* list = _messagesOf(channelId)) {
        for (ChatMessage& m : *list) {
            if (m.id != localId) continue;
            m = m.copyWith({.pending = false});
            if (!delivered) _failedMessages.insert(localId);
            if (delivered) _awaitingEcho.push_back(EchoWait{channelId, localId, ownCiphertexts});
            break;
        }
    }
    notifyListeners();
    if (failure) std::rethrow_exception(failure);
}

bool AppState::_adoptOwnEcho(const Json& data) {
    const QString channelId = json::requireString(data, "channelId");
    const QString serviceId = json::requireString(data, "id");
    const QDateTime createdAt = requireTime(data, "createdAt");
    const auto ciphertext = json::optString(data, "ciphertext");

    // The service hands this device back the very entry it encrypted for itself; failing that, the oldest copy
    // of this channel that went out and has no service id yet.
    auto waiting = std::find_if(_awaitingEcho.begin(), _awaitingEcho.end(), [&](const EchoWait& w) {
        return w.channelId == channelId && ciphertext && w.ownCiphertexts.contains(*ciphertext);
    });
    if (waiting == _awaitingEcho.end()) {
        waiting = std::find_if(_awaitingEcho.begin(), _awaitingEcho.end(),
                               [&](const EchoWait& w) { return w.channelId == channelId; });
    }
    if (waiting == _awaitingEcho.end()) return false;
    const QString localId = waiting->localId;
    _awaitingEcho.erase(waiting);

    auto* list = _messagesOf(channelId);
    if (!list) return false;
    for (ChatMessage& m : *list) {
        if (m.id != localId) continue;
        m = ChatMessage({.id = serviceId,
                         .channelId = m.channelId,
                         .authorId = m.authorId,
                         .senderDeviceId = m.senderDeviceId,
                         .replyToId = m.replyToId,
                         .createdAt = createdAt,
                         .editedAt = m.editedAt,
                         .pending = false,
                         .plaintext = m.plaintext,
                         .reactions = m.reactions});
        _ownTexts[serviceId] = m.plaintext;
        lastMessageAt[channelId] = createdAt;
        // The service's time may run ahead of this device's: an own message never makes its channel unread.
        _readUpTo(channelId, createdAt);
        notifyListeners();
        return true;
    }
    return false;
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
            _adoptOwnEcho(data);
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
        messagesByChannel[channelId].push_back(std::move(message));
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
        notifyListeners();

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
    // What the list held before the request: only these may be dropped when the reply leaves them out. Anything
    // that arrives or is sent while the load waits is newer than the reply can know.
    OrderedSet<QString> before;
    if (auto* list = _messagesOf(channelId)) {
        for (const ChatMessage& m : *list) before.insert(m.id);
    }
    ApiResponse reply = co_await api.messageHistory(channelId);
    if (!self || epoch != _sessionEpoch) co_return;
    if (!reply.body.is_array()) json::typeError("history", "list", reply.body);

    std::vector<ChatMessage> collected;
    OrderedSet<QString> collectedIds;
    OrderedSet<QString> reused;
    Slicer slicer;
    // Where each message of the list is, rebuilt whenever the list may have changed (a turn of the loop passed):
    // one lookup per item instead of a search through the whole list.
    MessageIndex shownIndex;
    for (const Json& item : reply.body) {
        // Every item gives the loop a turn when due, reused ones too (a reused text skips the rest of the body).
        co_await slicer.maybeYield();
        if (!self || epoch != _sessionEpoch) co_return;
        try {
            const QString id = json::requireString(item, "id");
            if (collectedIds.contains(id)) continue;
            // A text already in memory is reused: its protocol message is spent. The list is read afresh for every
            // item, so a message that arrived while this load waited counts too.
            if (const ChatMessage* shown = shownIndex.find(_messagesOf(channelId), id)) {
                collected.push_back(*shown);
                collectedIds.insert(id);
                reused.insert(id);
                continue;
            }
            const QString authorId = json::requireString(item, "authorId");
            const QString senderDeviceId = json::requireString(item, "senderDeviceId");
            QString text;
            if (auto own = _ownTexts.find(id); own != _ownTexts.end()) {
                text = own->second;
            } else {
                const QString messageType = json::requireString(item, "messageType");
                const QString ciphertext = json::requireString(item, "ciphertext");
                const QByteArray bytes =
                    co_await e2ee.decryptFromDevice(ciphertext, messageType, senderDeviceId, authorId);
                if (!self || epoch != _sessionEpoch) co_return;
                text = requireUtf8(bytes);
            }
            std::optional<QDateTime> editedAt;
            if (json::find(item, "editedAt")) editedAt = requireTime(item, "editedAt");
            collected.push_back(ChatMessage({.id = id,
                                             .channelId = json::requireString(item, "channelId"),
                                             .authorId = authorId,
                                             .senderDeviceId = senderDeviceId,
                                             .replyToId = json::optString(item, "replyToId"),
                                             .createdAt = requireTime(item, "createdAt"),
                                             .editedAt = editedAt,
                                             .plaintext = text}));
            collectedIds.insert(id);
        } catch (...) {
            // An item that does not decrypt or read is left out.
        }
        if (!self || epoch != _sessionEpoch) co_return;
    }
    std::reverse(collected.begin(), collected.end());

    // The list may have changed while the items were decrypted: a collected message takes its current copy (edits,
    // reactions), one taken from the list and deleted meanwhile stays deleted, and messages that arrived or were
    // sent during the load stay, as do local copies still waiting for their service id or that never went out:
    // their protocol messages cannot be decrypted a second time.
    if (auto* current = _messagesOf(channelId)) {
        QHash<QString, const ChatMessage*> latest;
        for (const ChatMessage& m : *current) latest.insert(m.id, &m);
        std::vector<ChatMessage> merged;
        merged.reserve(collected.size() + current->size());
        for (ChatMessage& m : collected) {
            if (auto it = latest.constFind(m.id); it != latest.cend()) {
                merged.push_back(**it);
            } else if (!reused.contains(m.id)) {
                merged.push_back(std::move(m));
            }
        }
        for (const ChatMessage& m : *current) {
            if (collectedIds.contains(m.id)) continue;
            if (!before.contains(m.id) || m.id.startsWith(kLocalMessageIdPrefix)) merged.push_back(m);
        }
        collected = std::move(merged);
    }
    messagesByChannel[channelId] = std::move(collected);
    auto& list = messagesByChannel[channelId];
    if (!list.empty()) {
        QDateTime newest = list.front().createdAt;
        for (const ChatMessage& m : list) newest = std::max(newest, m.createdAt);
        lastMessageAt[channelId] = newest;
    }

    try {
        ApiResponse reactionsReply = co_await api.channelReactions(channelId);
        if (!self || epoch != _sessionEpoch) co_return;
        if (!reactionsReply.body.is_array()) json::typeError("reactions", "list", reactionsReply.body);
        OrderedMap<QString, std::shared_ptr<Reactions>> groups;
        for (const Json& item : reactionsReply.body) {
            auto& group = groups[json::requireString(item, "messageId")];
            if (!group) group = std::make_shared<Reactions>();
            (*group)[json::requireString(item, "emoji")].insert(json::requireString(item, "userId"));
        }
        if (auto* current = _messagesOf(channelId)) {
            for (ChatMessage& m : *current) {
                if (auto g = groups.find(m.id); g != groups.end()) {
                    m = m.copyWith({.reactions = g->second});
                }
            }
        }
    } catch (...) {
        // Without the reactions the messages keep the ones they had.
    }
    if (!self || epoch != _sessionEpoch) co_return;
    markChannelRead(channelId);
}

QCoro::Task<> AppState::retryMessage(QString channelId, QString localId, QStringList recipientIds) {
    if (!_failedMessages.contains(localId)) co_return;
    const ChatMessage* failed = _findMessage(channelId, localId);
    if (!failed) co_return;
    const QString text = failed->plaintext;
    const std::optional<QString> replyToId = failed->replyToId;
    discardMessage(channelId, localId);
    QCoro::Task<> sending = sendDirectMessage(channelId, text, recipientIds, replyToId);
    co_await sending;
}

void AppState::discardMessage(const QString& channelId, const QString& localId) {
    if (!_failedMessages.contains(localId)) return;
    auto* list = _messagesOf(channelId);
    if (!list) return;
    const auto removed = std::erase_if(*list, [&](const ChatMessage& m) { return m.id == localId; });
    if (removed == 0) return;
    _failedMessages.erase(localId);
    notifyListeners();
}

QCoro::Task<> AppState::editMessage(QString channelId, QString messageId, QString text, QStringList recipientIds) {
    QPointer self(this);
    if (!currentUser) throw AppError("not signed in");
    const auto epoch = _sessionEpoch;
    const QString me = currentUser->id;
    const QString myDevice = deviceId.value_or(QString());
    QStringList users = recipientIds;
    users.push_back(me);

    const QByteArray bytes = text.toUtf8();
    Json ciphers = Json::array();
    for (const QString& user : users) {
        ApiResponse reply = co_await api.devicesFor(user);
        if (!self) co_return;
        for (const Json& device : requireDevices(reply.body)) {
            const QString target = requireDeviceId(device);
            if (user == me && target == myDevice) continue;
            OutgoingCipher cipher = co_await e2ee.encryptForDevice(target, user, bytes);
            if (!self) co_return;
            ciphers.push_back(cipherEntry(cipher));
        }
    }
    // Not before the ratchet state it was encrypted with is stored.
    co_await e2ee.written();
    if (!self) co_return;
    co_await api.editMessage(messageId, std::move(ciphers));
    if (!self || epoch != _sessionEpoch) co_return;

    if (auto* list = _messagesOf(channelId)) {
        for (ChatMessage& m : *list) {
            if (m.id != messageId) continue;
            m = m.copyWith({.editedAt = _now(), .plaintext = text});
            if (_ownTexts.contains(messageId)) _ownTexts[messageId] = text;
            notifyListeners();
            break;
        }
    }
}

QCoro::Task<> AppState::_onMessageUpdate(Json data) {
    QPointer self(this);
    try {
        const QString channelId = json::requireString(data, "channelId");
        const QString id = json::requireString(data, "id");
        auto* list = _messagesOf(channelId);
        if (!list) co_return;
        auto stored = std::find_if(list->begin(), list->end(), [&](const ChatMessage& m) { return m.id == id; });
        if (stored == list->end()) co_return;
        const QString authorId = stored->authorId;
        const QString senderDeviceId = stored->senderDeviceId;
        const QByteArray bytes =
            co_await e2ee.decryptFromDevice(json::requireString(data, "ciphertext"),
                                            json::requireString(data, "messageType"), senderDeviceId, authorId);
        if (!self) co_return;
        const QString text = requireUtf8(bytes);
        const QDateTime editedAt = requireTime(data, "editedAt");
        if (auto* current = _messagesOf(channelId)) {
            for (ChatMessage& m : *current) {
                if (m.id != id) continue;
                m = m.copyWith({.editedAt = editedAt, .plaintext = text});
                notifyListeners();
                break;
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
    if (auto* list = _messagesOf(channelId)) {
        std::erase_if(*list, [&](const ChatMessage& m) { return m.id == messageId; });
    }
    _ownTexts.erase(messageId);
    notifyListeners();
}

void AppState::_onMessageDelete(const Json& data) {
    const QString channelId = json::requireString(data, "channelId");
    const Json* id = json::find(data, "id");
    if (auto* list = _messagesOf(channelId); list && id && id->is_string()) {
        const QString messageId = json::toQString(id->get<std::string>());
        std::erase_if(*list, [&](const ChatMessage& m) { return m.id == messageId; });
        _ownTexts.erase(messageId);
    }
    notifyListeners();
}

QCoro::Task<> AppState::toggleReaction(QString channelId, QString messageId, QString emoji) {
    QPointer self(this);
    if (!currentUser) co_return;
    const QString me = currentUser->id;
    auto* list = _messagesOf(channelId);
    if (!list) co_return;
    auto message = std::find_if(list->begin(), list->end(), [&](const ChatMessage& m) { return m.id == messageId; });
    if (message == list->end()) co_return;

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
    auto* list = _messagesOf(channelId);
    if (!list) return;
    auto message = std::find_if(list->begin(), list->end(), [&](const ChatMessage& m) { return m.id == messageId; });
    if (message == list->end()) return;

    auto reactions = std::make_shared<Reactions>(*message->reactions);
    if (add) {
        (*reactions)[emoji].insert(userId);
    } else if (auto it = reactions->find(emoji); it != reactions->end()) {
        it.value().erase(userId);
        if (it->second.empty()) reactions->erase(it);
    }
    *message = message->copyWith({.reactions = reactions});
    notifyListeners();
}
