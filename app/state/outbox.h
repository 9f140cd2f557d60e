#pragma once
// Where this device's messages go out: a send puts its copy into the channel's timeline, encrypts the text for
// every device of its users and hands the frame to the gateway; the copy then waits for the service's echo, which
// gives it the service's id. A copy that never went out (no connection, no device list, nothing encrypted) or whose
// echo does not come within the deadline is marked failed, and can be sent again or discarded. Edits go through the
// same per-device encryption.

#include "core/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AppState;

class Outbox {
public:
    // How long a copy that went out waits for its echo before it counts as not sent.
    static constexpr std::chrono::milliseconds kEchoDeadline{15000};

    explicit Outbox(AppState& state) : _state(state) {}

    QCoro::Task<> send(QString channelId, QString text, QStringList recipientIds, std::optional<QString> replyToId);
    // Sends the text of a failed copy again: the failed copy leaves the list and a new one is sent in its place at
    // the end. A message that is not a failed copy of this channel is left alone.
    QCoro::Task<> retry(QString channelId, QString localId, QStringList recipientIds);
    void discard(const QString& channelId, const QString& localId);
    // This device's own copy came back from the service: the copy it belongs to takes the service's id and time.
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
    void _startDeadline(const QString& channelId, const QString& localId);

    AppState& _state;
};
