#include "state/outbox.h"

#include "core/async.h"
#include "state/app_state.h"
#include "state/message_parts.h"

#include <QPointer>

#include <algorithm>
#include <exception>

using namespace message_parts;

Outbox::Outbox(AppState& state) : _state(state) {}

Outbox::~Outbox() = default;

QCoro::Task<Outbox::Sealed> Outbox::seal(QStringList users, QByteArray bytes, Mode mode) {
    QPointer self(&_state);
    const QString me = _state.currentUser ? _state.currentUser->id : QString();
    const QString myDevice = _state.deviceId.value_or(QString());
    std::vector<Json> lists;
    if (mode == Mode::send) {
        std::vector<QCoro::Task<Json>> fetches;
        for (const QString& user : users) fetches.push_back(_state._devicesForCached(user));
        lists = co_await whenAll(std::move(fetches));
    } else {
        for (const QString& user : users) {
            ApiResponse reply = co_await _state.api.devicesFor(user);
            if (!self) co_return Sealed{};
            lists.push_back(requireDevices(reply.body));
        }
    }
    if (!self) co_return Sealed{};

    Sealed sealed;
    Slicer slicer;
    for (qsizetype i = 0; i < users.size(); ++i) {
        for (const Json& device : lists[std::size_t(i)]) {
            const QString target = requireDeviceId(device);
            const bool own = users[i] == me && target == myDevice;
            if (mode == Mode::edit && own) continue;
            try {
                OutgoingCipher cipher = co_await _state.e2ee.encryptForDevice(target, users[i], bytes);
                if (!self) co_return Sealed{};
                if (own) sealed.ownCiphertexts.push_back(cipher.ciphertext);
                sealed.ciphers.push_back(cipherEntry(cipher));
            } catch (...) {
                // A send leaves that device without a copy; an edit goes to every device or to none.
                if (mode == Mode::edit) throw;
            }
            if (!self) co_return Sealed{};
            co_await slicer.maybeYield();
            if (!self) co_return Sealed{};
        }
    }
    // Not before the ratchet state it was encrypted with is stored (the stores write in the background).
    co_await _state.e2ee.written();
    co_return sealed;
}

QCoro::Task<> Outbox::send(QString channelId, QString text, QStringList recipientIds,
                           std::optional<QString> replyToId) {
    QPointer self(&_state);
    if (!_state.currentUser) throw AppError("not signed in");
    const auto epoch = _state._sessionEpoch;
    const QString me = _state.currentUser->id;

    const std::int64_t micros = _state._nextLocalMicros();
    const QString localId = kLocalMessageIdPrefix + QString::number(micros);
    const QDateTime createdAt = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC);
    _state.messagesByChannel[channelId].appendOutgoing(
        ChatMessage({.id = localId,
                     .channelId = channelId,
                     .authorId = me,
                     .senderDeviceId = _state.deviceId.value_or(QString()),
                     .replyToId = replyToId,
                     .createdAt = createdAt,
                     .pending = true,
                     .plaintext = text}),
        recipientIds);
    _state.lastMessageAt[channelId] = createdAt;
    _state.lastReadAt[channelId] = createdAt;
    _state.notifyListeners({Change::Messages, channelId});

    std::exception_ptr failure;
    Sealed sealed;
    try {
        // Known to be down: nothing is encrypted (the ratchets stay where they are) and the copy fails at once.
        if (!_state.gateway || !_state.gateway->isOpen())
            throw AppError("message not sent: the gateway is not connected");
        QStringList users = recipientIds;
        users.push_back(me);
        sealed = co_await seal(users, text.toUtf8(), Mode::send);
        if (!self || epoch != _state._sessionEpoch) co_return;
        if (!_state.gateway || !_state.gateway->isOpen())
            throw AppError("message not sent: the gateway is not connected");
        Json frame = Json::object();
        frame["channelId"] = json::str(channelId);
        frame["ciphers"] = sealed.ciphers;
        frame["replyToId"] = json::strOrNull(replyToId);
        // Also with no entry at all, as the service expects; nobody can read it, so the copy counts as not sent.
        _state.gateway->send(QStringLiteral("MESSAGE_CREATE"), std::move(frame));
        if (sealed.ciphers.empty()) throw AppError("message not sent: no device could be encrypted for");
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || epoch != _state._sessionEpoch) co_return;

    ChannelTimeline* timeline = _state.messagesByChannel.find(channelId);
    if (timeline && timeline->outgoing(localId)) {
        if (failure) {
            timeline->markFailed(localId);
        } else {
            timeline->markSent(localId, std::move(sealed.ownCiphertexts));
            _awaitEcho(channelId, localId);
        }
        _state.notifyListeners({Change::Messages, channelId});
    }
    if (failure) std::rethrow_exception(failure);
}

void Outbox::_awaitEcho(const QString& channelId, const QString& localId) {
    const std::int64_t now = _state.clock().nowMicros();
    Deadline deadline{now + std::chrono::microseconds(kEchoDeadline).count(), channelId, localId};
    // Every copy waits as long, so a new one goes last; only a wall clock set back puts it further ahead.
    auto at = std::upper_bound(_deadlines.begin(), _deadlines.end(), deadline.dueMicros,
                               [](std::int64_t due, const Deadline& d) { return due < d.dueMicros; });
    const bool first = at == _deadlines.begin();
    _deadlines.insert(at, std::move(deadline));
    if (!_deadlineTimer) _deadlineTimer = _state.clock().createTimer();
    if (first || !_deadlineTimer->isActive()) _deadlineTimer->start(kEchoDeadline, false, [this] { _onDeadline(); });
}

void Outbox::_onDeadline() {
    const std::int64_t now = _state.clock().nowMicros();
    OrderedSet<QString> failed;
    while (!_deadlines.empty() && _deadlines.front().dueMicros <= now) {
        const Deadline due = std::move(_deadlines.front());
        _deadlines.pop_front();
        // No echo in time: the frame may have gone into a dead connection. A late echo still finds the copy.
        ChannelTimeline* timeline = _state.messagesByChannel.find(due.channelId);
        if (timeline && timeline->sendStatus(due.localId) == SendStatus::sent) {
            timeline->markFailed(due.localId);
            failed.insert(due.channelId);
        }
    }
    if (!_deadlines.empty()) {
        const std::int64_t wait = (_deadlines.front().dueMicros - now + 999) / 1000;
        _deadlineTimer->start(std::chrono::milliseconds(std::max<std::int64_t>(wait, 1)), false,
                              [this] { _onDeadline(); });
    }
    for (const QString& channelId : failed) _state.notifyListeners({Change::Messages, channelId});
}

void Outbox::adoptEcho(const Json& data) {
    const QString channelId = json::requireString(data, "channelId");
    const QString serviceId = json::requireString(data, "id");
    const QDateTime createdAt = requireTime(data, "createdAt");
    const std::optional<QString> ciphertext = json::optString(data, "ciphertext");
    ChannelTimeline* timeline = _state.messagesByChannel.find(channelId);
    // A history load may have shown the service's copy first.
    if (!timeline || !ciphertext || timeline->find(serviceId)) return;
    if (!timeline->confirm(*ciphertext, serviceId, createdAt)) {
        // Its copy left the list after it went out (sent again, or discarded): the service has it all the same.
        std::optional<ChannelTimeline::Departed> departed = timeline->takeDeparted(*ciphertext, serviceId);
        if (!departed) return;
        timeline->append(ChatMessage({.id = serviceId,
                                      .channelId = channelId,
                                      .authorId = json::requireString(data, "authorId"),
                                      .senderDeviceId = json::requireString(data, "senderDeviceId"),
                                      .replyToId = departed->replyToId,
                                      .createdAt = createdAt,
                                      .plaintext = departed->text}));
    }
    _state.lastMessageAt[channelId] = createdAt;
    // The service's time may run ahead of this device's: an own message never makes its channel unread.
    _state._readUpTo(channelId, createdAt);
    _state.notifyListeners({Change::Messages, channelId});
}

QCoro::Task<> Outbox::retry(QString channelId, QString localId) {
    QPointer self(&_state);
    const auto epoch = _state._sessionEpoch;
    ChannelTimeline* timeline = _state.messagesByChannel.find(channelId);
    const ChannelTimeline::Outgoing* copy = timeline ? timeline->outgoing(localId) : nullptr;
    if (!copy || copy->status != SendStatus::failed) co_return;
    if (!copy->ownCiphertexts.isEmpty()) {
        // Its frame went out and no echo came: the service may hold it all the same, and its history says so.
        QCoro::Task<> loading = _state.loadHistory(channelId);
        co_await loading;
        if (!self || epoch != _state._sessionEpoch) co_return;
        timeline = _state.messagesByChannel.find(channelId);
        copy = timeline ? timeline->outgoing(localId) : nullptr;
        if (!copy || copy->status != SendStatus::failed) co_return;
    }
    const ChatMessage* failed = timeline->find(localId);
    if (!failed) co_return;
    const QString text = failed->plaintext;
    const std::optional<QString> replyToId = failed->replyToId;
    const QStringList recipientIds = copy->recipientIds;
    discard(channelId, localId);
    QCoro::Task<> sending = send(channelId, text, recipientIds, replyToId);
    co_await sending;
}

void Outbox::discard(const QString& channelId, const QString& localId) {
    ChannelTimeline* timeline = _state.messagesByChannel.find(channelId);
    if (!timeline || !timeline->discard(localId)) return;
    _state.notifyListeners({Change::Messages, channelId});
}
