#pragma once
// Where this device's messages go out: a send puts its copy into the channel's timeline (waiting), encrypts the text
// for every device of its users and hands the frame to the gateway (sent); the service's echo, or a history load that
// holds it, gives the copy the service's id (confirmed). A copy that never went out (no connection, no device list,
// nothing encrypted) or whose echo does not come within the deadline is failed, and can be sent again or discarded.
// Edits go through the same per-device encryption.

#include "core/clock.h"
#include "core/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

class AppState;

class Outbox {
public:
    // How long a copy that went out waits for its echo before it counts as not sent.
    static constexpr std::chrono::milliseconds kEchoDeadline{15000};

    explicit Outbox(AppState& state);
    ~Outbox();

    QCoro::Task<> send(QString channelId, QString text, QStringList recipientIds, std::optional<QString> replyToId);
    // Sends a failed copy again, to the users it was sent to: the failed copy leaves the list and a new one is sent
    // in its place at the end. When its frame had gone out, the channel's history is loaded first: a copy that the
    // service holds is confirmed there and not sent twice (a failed load sends nothing). A message that is not a
    // failed copy of this channel is left alone.
    QCoro::Task<> retry(QString channelId, QString localId);
    void discard(const QString& channelId, const QString& localId);
    // This device's own copy came back from the service: the copy that carries its ciphertext takes the service's
    // id and time. One that carries nothing of this device's adopts nothing.
    void adoptEcho(const Json& data);

    // The text encrypted for every device of `users`, in their order. A send reads device lists through the cache
    // and leaves out a device it cannot encrypt for; an edit fetches them afresh, skips this device and fails as a
    // whole when one device fails.
    enum class Mode { send, edit };
    struct Sealed {
        Json ciphers = Json::array();
        QStringList ownCiphertexts;  // the entries for this device
    };
    QCoro::Task<Sealed> seal(QStringList users, QByteArray bytes, Mode mode);

private:
    // The copy waits for its echo until the deadline; one timer serves every copy, set for the earliest.
    void _awaitEcho(const QString& channelId, const QString& localId);
    void _onDeadline();

    AppState& _state;
    struct Deadline {
        std::int64_t dueMicros;
        QString channelId;
        QString localId;
    };
    // In the order they fall due: every copy waits as long.
    std::deque<Deadline> _deadlines;
    std::unique_ptr<Timer> _deadlineTimer;
};
