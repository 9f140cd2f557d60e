#pragma once
// One voice call of this device in one channel: signs into the channel's call over the gateway, sets up a sending
// and a receiving transport to the service's forwarding unit, sends the microphone and receives every other
// participant who starts sending, and leaves again. The voice panel builds one per join and drops it after leave.

#include "core/change_notifier.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/ordered.h"
#include "voice/sfu/device.h"
#include "voice/voice_signal_channel.h"
#include "voice/webrtc/media_stream.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class Clock;

namespace webrtc {
class MediaEngine;
}

// `join` ends with this when `leave` was called while it ran: what the join had acquired is released.
class VoiceJoinAbandoned : public AppError {
public:
    VoiceJoinAbandoned() : AppError("left the call while joining") {}
};

// Where the client captures and what its transports are built on; the defaults are the process engine and
// webrtcbin transports. Tests put a generated tone or fakes here, and a clock of their own for the pauses between
// attempts (the system clock by default).
struct VoiceMedia {
    webrtc::MediaEngine* engine = nullptr;
    sfu::Device::TransportFactory transports;
    Clock* clock = nullptr;
};

class GatewayClient;

class VoiceClient : public ChangeNotifier {
    Q_OBJECT
public:
    // A "VOICE_CONSUME" that fails is sent again, up to this many attempts in all, after a pause that starts at
    // `kConsumeRetryPause` and doubles each time.
    static constexpr int kConsumeAttempts = 4;
    static constexpr std::chrono::milliseconds kConsumeRetryPause{250};

    // Signals over the application's gateway client.
    explicit VoiceClient(GatewayClient& gateway, VoiceMedia media = {}, QObject* parent = nullptr);
    // Signals over any channel (tests, other gateways).
    explicit VoiceClient(VoiceSignalChannel& gateway, VoiceMedia media = {}, QObject* parent = nullptr);
    ~VoiceClient() override;

    // Completes once the microphone track has been handed to the sending transport. Fails at the first step that
    // fails, after leaving: the service is told, the transports are closed and the microphone is released.
    QCoro::Task<> join(QString channelId);
    // Tells the service and closes both transports and the microphone. Every step runs even when one fails; the
    // first failure is then rethrown.
    QCoro::Task<> leave();
    void toggleMute();
    bool muted() const { return _muted; }
    // Silences what this device plays of every participant, present and joining later; what it sends is unchanged.
    // Cleared by `leave`.
    void setDeafened(bool deafened);
    bool deafened() const { return _deafened; }
    // `leave` has run (also the one after a failed join).
    bool left() const { return _left; }
    // A transport of the joined call failed or was closed by the unit: the call carries no sound any more.
    bool lost() const { return _lost; }

    // Per remote device, the empty stream labelled "remote-<device id>" made when its producer was consumed.
    const OrderedMap<QString, std::shared_ptr<webrtc::MediaStream>>& remoteStreams() const { return _remoteStreams; }
    const sfu::Device* device() const { return _device.get(); }
    const std::shared_ptr<sfu::Transport>& sendTransport() const { return _sendTransport; }
    const std::shared_ptr<sfu::Transport>& recvTransport() const { return _recvTransport; }
    const std::shared_ptr<webrtc::MediaStream>& localStream() const { return _localStream; }

    // The microphone constraints for a stored device id (none or empty: the default input).
    static Json micConstraints(const std::optional<QString>& storedDeviceId);
    // A transport description as it may be printed: the ICE password is replaced.
    static Json redactedTransportInfo(const Json& info);

    VoiceSignalChannel& gateway;

Q_SIGNALS:
    // Once, when the call is lost (see `lost`), with what happened; the client stays as it is until `leave`.
    void callLost(const QString& reason);

private:
    VoiceClient(std::unique_ptr<VoiceSignalChannel> owned, VoiceMedia media, QObject* parent);

    void _onNewProducer(const Json& data);
    void _onPeerLeft(const Json& data);
    QCoro::Task<> _consumeProducer(Json data);
    QCoro::Task<> _connect(QString direction, sfu::ConnectEvent event);
    QCoro::Task<> _produce(sfu::ProduceEvent event);
    void _subscribe(sfu::Transport& transport, const QString& direction, bool produce);
    void _onConnectionState(const QString& direction, const QString& state);
    // The producer is still the one to play of its device (the device has not left or produced anew).
    bool _stillWanted(const QString& deviceId, const QString& producerId) const;
    Clock& _clock() const;
    // Ends the join when `leave` has run meanwhile.
    void _stopIfLeft() const;
    QCoro::Task<> _joinSteps(QString channelId);
    // The work of `leave`, done at once.
    void _leaveNow();
    // Releases every piece even when one fails, and rethrows the first failure.
    void _release();
    webrtc::MediaEngine& _engine() const;

    std::unique_ptr<VoiceSignalChannel> _ownedChannel;
    VoiceMedia _media;
    std::unique_ptr<sfu::Device> _device;
    std::shared_ptr<sfu::Transport> _sendTransport;
    std::shared_ptr<sfu::Transport> _recvTransport;
    std::shared_ptr<webrtc::MediaStream> _localStream;
    bool _muted = false;
    bool _deafened = false;
    OrderedMap<QString, std::shared_ptr<webrtc::MediaStream>> _remoteStreams;
    // Producers consumed or being consumed: the service may announce one more than once (its list of those present
    // racing the announcement of a new one), and each is received once.
    QSet<QString> _seenProducers;
    // Per remote device, its latest announced producer and the consumer of the one being played: a device that
    // produces anew replaces what was played of it.
    OrderedMap<QString, QString> _latestProducer;
    OrderedMap<QString, QString> _playedConsumer;
    bool _left = false;
    bool _lost = false;
    // The handlers reach the client through this token only, which dies with the client: an event already being
    // dispatched when the client goes finds no one.
    std::shared_ptr<VoiceClient*> _token;
};
