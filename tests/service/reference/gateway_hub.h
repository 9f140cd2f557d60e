#pragma once
// The gateway side of the reference service: every WebSocket connection on "/gateway", its identification, the
// frames it sends, and delivery of events to the identified connections of users and devices.

#include "core/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWebSocket>

#include "core/clock.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

struct ServiceContext;
class VoiceSignalling;

class GatewayHub : public QObject {
    Q_OBJECT
public:
    explicit GatewayHub(ServiceContext& context, QObject* parent = nullptr);
    ~GatewayHub() override;

    void accept(std::unique_ptr<QWebSocket> socket);
    // Not owned; none answers every voice request with an error.
    void setVoiceSignalling(VoiceSignalling* voice);
    // The reason a refused voice request gives while no signalling is installed.
    void setVoiceUnavailableReason(const QString& reason) { _voiceUnavailableReason = reason; }

    // A suite's way to lose frames on their way to a device: a frame for which it answers true is not written.
    std::function<bool(const QString& deviceId, const Json& frame)> dropOutgoing;

    void sendToUsers(const QStringList& userIds, const QString& type, const Json& data);
    void sendToDevice(const QString& deviceId, const QString& type, const Json& data);
    // A connection that sends no "HEARTBEAT" for two intervals is closed with this code.
    static constexpr int kHeartbeatTimeoutCode = 4009;
    // Closes every connection of the user (after a ban or a sign-out everywhere).
    void closeUser(const QString& userId);
    int identifiedConnections() const;

private:
    struct Connection {
        std::unique_ptr<QWebSocket> socket;
        QString userId;
        QString deviceId;
        bool identified = false;
        // Runs out after two heartbeat intervals without a "HEARTBEAT"; the connection is then closed.
        std::unique_ptr<Timer> silence;
    };

    void onText(QWebSocket* socket, const QString& text);
    void onGone(QWebSocket* socket);
    void expectHeartbeat(Connection& c);
    void closeSilent(QWebSocket* socket);
    void identify(Connection& c, const Json& data);
    void dispatch(Connection& c, const QString& type, const Json& data, const std::optional<QString>& reqId);
    void leaveVoice(const QString& userId, const QString& deviceId);
    void onVoiceEvent(QString deviceId, QString type, Json data);
    QCoro::Task<> voiceRequest(QPointer<QWebSocket> socket, QString deviceId, QString userId, QString type, Json data,
                               QString reqId);
    static void write(QWebSocket* socket, const Json& frame);

    ServiceContext& _ctx;
    QPointer<VoiceSignalling> _voice;
    QString _voiceUnavailableReason = QStringLiteral("voice is not available on this service");
    std::map<QWebSocket*, Connection> _connections;
};
