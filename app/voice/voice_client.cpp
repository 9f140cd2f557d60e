/*
 * Runs one voice call for the UI. join asks the service for a place, loads the device, creates a
 * send and a receive transport, opens the microphone and starts sending it. Gateway events drive
 * receiving: each announced producer is consumed, with retries, on the receiving transport, and a
 * departed peer's entries are dropped. The transports' "connect" and "produce" events are answered
 * by service requests. Handlers reach the client only through a weak token that the destructor
 * clears. The join and consume coroutines check a QPointer and the left flag after each await,
 * since leave or destruction can come at any suspension.
 */
#include "voice/voice_client.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/preferences.h"
#include "core/storage_keys.h"
#include "voice/gateway_voice_channel.h"
#include "voice/webrtc/gst_runtime.h"
#include "voice/webrtc/media_engine.h"

#include <QDebug>
#include <QPointer>

#include <exception>

namespace {

// One line each on the diagnostic output, never wrapped or quoted.
void voiceLog(const QString& text) {
    qInfo().noquote() << QStringLiteral("[VOICE] ") + text;
}

QString readable(const Json& value) {
    return QString::fromUtf8(json::serialize(value));
}

// Built outside the coroutines: g++ 12 miscompiles braced JSON with string literals across a co_await.
Json object1(const char* key, Json value) {
    Json out = Json::object();
    out[key] = std::move(value);
    return out;
}

Json object2(const char* key1, Json value1, const char* key2, Json value2) {
    Json out = object1(key1, std::move(value1));
    out[key2] = std::move(value2);
    return out;
}

// The transport's part of a consume: the section is negotiated, then the peer's sound may start. A failure leaves
// the peer unheard, so it is told.
QCoro::Task<> voiceConsumeOn(std::shared_ptr<sfu::Transport> transport, sfu::ConsumeOptions options) {
    // Built before options is moved into consume.
    const QString what = QStringLiteral("consumer ") + options.id + QStringLiteral(" of producer ") +
                         options.producerId + QStringLiteral(" of ") + options.peerId;
    try {
        co_await transport->consume(std::move(options));
        voiceLog(what + QStringLiteral(" set up on the receiving transport"));
    } catch (const std::exception& e) {
        // A failure is only logged; the call goes on without this peer's sound.
        voiceLog(what + QStringLiteral(" FAILED on the receiving transport: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace

VoiceClient::VoiceClient(VoiceSignalChannel& gateway, VoiceMedia media, QObject* parent)
    : ChangeNotifier(parent), gateway(gateway), _media(std::move(media)), _token(std::make_shared<VoiceClient*>(this)) {
    std::weak_ptr<VoiceClient*> token = _token;
    gateway.on(QStringLiteral("VOICE_NEW_PRODUCER"), [token](const Json& data) {
        if (auto self = token.lock()) (*self)->_onNewProducer(data);
    });
    gateway.on(QStringLiteral("VOICE_PEER_LEFT"), [token](const Json& data) {
        if (auto self = token.lock()) (*self)->_onPeerLeft(data);
    });
}

VoiceClient::VoiceClient(GatewayClient& gateway, VoiceMedia media, QObject* parent)
    : VoiceClient(std::make_unique<GatewayVoiceChannel>(gateway), std::move(media), parent) {}

VoiceClient::VoiceClient(std::unique_ptr<VoiceSignalChannel> owned, VoiceMedia media, QObject* parent)
    : VoiceClient(*owned, std::move(media), parent) {
    _ownedChannel = std::move(owned);
}

VoiceClient::~VoiceClient() {
    // Reset first, so gateway and transport events that arrive during teardown find no client.
    _token.reset();
    // Dropped without leave: the media goes with the client, nothing is sent.
    try {
        _release();
    } catch (...) {
        // Everything was released that could be; a destructor has no one to tell.
    }
}

webrtc::MediaEngine& VoiceClient::_engine() const {
    // An injected engine wins; otherwise the process-wide one is used.
    return _media.engine ? *_media.engine : webrtc::MediaEngine::shared();
}

Clock& VoiceClient::_clock() const {
    return _media.clock ? *_media.clock : Clock::system();
}

Json VoiceClient::micConstraints(const std::optional<QString>& storedDeviceId) {
    // Example: no stored id, or an empty one, gives {"audio":true,"video":false}; "abc" gives
    // audio.deviceId.exact = "abc", so only that device is accepted.
    if (!storedDeviceId || storedDeviceId->isEmpty()) return Json{{"audio", true}, {"video", false}};
    return Json{{"audio", Json{{"deviceId", Json{{"exact", storedDeviceId->toStdString()}}}}}, {"video", false}};
}

Json VoiceClient::redactedTransportInfo(const Json& info) {
    // Works on a copy; only iceParameters.password is replaced, and only when present.
    Json out = info;
    if (out.is_object()) {
        auto ice = out.find("iceParameters");
        if (ice != out.end() && ice->is_object() && ice->contains("password")) (*ice)["password"] = "[redacted]";
    }
    return out;
}

void VoiceClient::_stopIfLeft() const {
    // Thrown at each checkpoint of a join after leave, so the join stops without undoing what
    // leave already undid.
    if (_left) throw VoiceJoinAbandoned();
}

void VoiceClient::_subscribe(sfu::Transport& transport, const QString& direction, bool produce) {
    std::weak_ptr<VoiceClient*> token = _token;
    // The direction name is captured so the log and the call-lost reason name the transport.
    transport.onConnectionStateChange([token, direction](const QString& state) {
        if (auto self = token.lock()) (*self)->_onConnectionState(direction, state);
    });
    transport.onConnect([token, direction](sfu::ConnectEvent event) {
        auto self = token.lock();
        if (!self) {
            // A client that is gone still answers the event, failing it so the transport's awaited
            // verdict does arrive.
            event.errback(QStringLiteral("the voice client is gone"));
            return;
        }
        // The request runs on its own; the handler returns at once, and the event's callback or
        // errback is called when the service answers.
        detach((*self)->_connect(direction, std::move(event)));
    });
    // Only the sending transport gets a produce handler.
    if (!produce) return;
    transport.onProduce([token](sfu::ProduceEvent event) {
        auto self = token.lock();
        if (!self) {
            event.errback(QStringLiteral("the voice client is gone"));
            return;
        }
        detach((*self)->_produce(std::move(event)));
    });
}

QCoro::Task<> VoiceClient::join(QString channelId) {
    // The client may be destroyed while this coroutine is suspended; the QPointer tells.
    QPointer<VoiceClient> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<> steps = _joinSteps(std::move(channelId));
        co_await std::move(steps);
    } catch (const VoiceJoinAbandoned&) {
        // Left meanwhile: the leave has already done its work.
        throw;
    } catch (const JsonError& e) {
        // What the user reads names the service, not the parser.
        voiceLog(QStringLiteral("join FAILED, unreadable reply: ") + e.message());
        // The parser's message goes only to the log.
        failure = std::make_exception_ptr(AppError("the service's answer could not be read"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // A step that failed after `leave` ran (a late timeout) finds nothing more to undo.
    if (self && !_left) {
        // Whatever the service and the device had set up for this join is undone before the failure is reported.
        try {
            // Sets _left, sends VOICE_LEAVE and releases the device, transports and tracks.
            _leaveNow();
        } catch (const std::exception& e) {
            voiceLog(QStringLiteral("leave after a failed join FAILED: ") + QString::fromUtf8(e.what()));
        } catch (...) {
        }
    }
    // The join's own failure is reported, not a failure of the cleanup.
    std::rethrow_exception(failure);
}

QCoro::Task<> VoiceClient::_joinSteps(QString channelId) {
    QPointer<VoiceClient> self(this);
    _stopIfLeft();
    VoiceSignalChannel& gw = gateway;

    voiceLog(QStringLiteral("join() start channelId=") + channelId);

    Json joined = co_await gw.request(QStringLiteral("VOICE_JOIN"), object1("channelId", channelId.toStdString()));
    // Client destroyed while waiting: the join ends without error, as there is nothing left to set
    // up.
    if (!self) co_return;
    // Left while waiting: VoiceJoinAbandoned, which join passes on without a second leave.
    _stopIfLeft();
    voiceLog(QStringLiteral("VOICE_JOIN reply=") + readable(joined));

    // The media engine starts on a worker thread, the first time in this process only.
    co_await webrtc::startGStreamer();
    if (!self) co_return;
    _stopIfLeft();
    _device = std::make_unique<sfu::Device>(_engine(), _media.transports);
    _device->load(json::requireObjectAt(joined, "rtpCapabilities"));
    voiceLog(QStringLiteral("device loaded"));

    Json sendInfo = co_await gw.request(QStringLiteral("VOICE_CREATE_TRANSPORT"), object1("direction", "send"));
    if (!self) co_return;
    _stopIfLeft();
    voiceLog(QStringLiteral("send transport info=") + readable(redactedTransportInfo(sendInfo)));
    // The producer callback is empty: the producer is not kept from here.
    _sendTransport = _device->createSendTransport(sendInfo, [](std::shared_ptr<sfu::Producer>) {});
    voiceLog(QStringLiteral("send transport created id=") + _sendTransport->id());
    // Handlers are set right after the transport is made, before any negotiation could raise its
    // events.
    _subscribe(*_sendTransport, QStringLiteral("send"), true);

    Json recvInfo = co_await gw.request(QStringLiteral("VOICE_CREATE_TRANSPORT"), object1("direction", "recv"));
    if (!self) co_return;
    _stopIfLeft();
    voiceLog(QStringLiteral("recv transport info=") + readable(redactedTransportInfo(recvInfo)));
    _recvTransport = _device->createRecvTransport(recvInfo);
    // A deafen chosen before this point takes effect as the transport is made.
    _recvTransport->setPlayoutMuted(_deafened);
    voiceLog(QStringLiteral("recv transport created id=") + _recvTransport->id());
    _subscribe(*_recvTransport, QStringLiteral("recv"), false);

    voiceLog(QStringLiteral("requesting getUserMedia..."));
    const Json constraints = micConstraints(Preferences::getString(preference_keys::preferredMicDeviceId));
    std::shared_ptr<webrtc::MediaStream> stream = co_await _engine().getUserMedia(constraints);
    if (!self || _left) {
        // The microphone opened after the call was left (or the client dropped): close it again at once.
        for (const auto& track : stream->getTracks()) track->stop();
        if (!self) co_return;
        _stopIfLeft();
    }
    _localStream = stream;
    voiceLog(QStringLiteral("getUserMedia ok, tracks=") + QString::number(_localStream->getAudioTracks().size()));
    // Muted before the microphone opened (a call joined again keeps the user's state): it starts silent.
    if (_muted)
        for (const auto& track : _localStream->getAudioTracks()) track->setEnabled(false);

    const auto audioTracks = _localStream->getAudioTracks();
    if (audioTracks.empty()) throw AppError("the microphone stream has no audio track");
    voiceLog(QStringLiteral("calling sendTransport.produce()..."));
    // The join does not wait for the sending to be set up; the produce event's log lines show how
    // it went.
    detach(_sendTransport->produce(sfu::ProduceOptions{audioTracks.front(), _localStream, QStringLiteral("mic")}));
    voiceLog(QStringLiteral("produce() call issued (fire-and-forget, see produce event log above/below for result)"));

    try {
        co_await _engine().setSpeakerphoneOnPreferBluetooth();
    } catch (...) {
        // The loudspeaker route is a nicety; the call works without it.
    }
    if (!self) co_return;
    _stopIfLeft();
    // Listeners are told once every step of the join has gone through.
    notifyListeners();
}

QCoro::Task<> VoiceClient::_connect(QString direction, sfu::ConnectEvent event) {
    VoiceSignalChannel& gw = gateway;
    voiceLog(direction + QStringLiteral(" transport connect event fired"));
    // The outcome is carried out of the try so callback and errback are called outside it: an
    // exception thrown by the callback is not turned into an errback, and at most one of them is
    // called.
    bool ok = false;
    QString failure;
    try {
        Json reply =
            co_await gw.request(QStringLiteral("VOICE_CONNECT_TRANSPORT"),
                                object2("direction", direction.toStdString(), "dtlsParameters", event.dtlsParameters));
        voiceLog(QStringLiteral("VOICE_CONNECT_TRANSPORT(") + direction + QStringLiteral(") reply=") + readable(reply));
        ok = true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (ok) {
        event.callback();
        co_return;
    }
    voiceLog(direction + QStringLiteral(" transport connect FAILED: ") + failure +
             QStringLiteral("\n    at VoiceClient::_connect(") + direction +
             QStringLiteral(") VOICE_CONNECT_TRANSPORT"));
    event.errback(failure);
}

QCoro::Task<> VoiceClient::_produce(sfu::ProduceEvent event) {
    VoiceSignalChannel& gw = gateway;
    voiceLog(QStringLiteral("send transport produce event fired kind=") + event.kind);
    QString producerId;
    QString failure;
    bool ok = false;
    try {
        Json reply =
            co_await gw.request(QStringLiteral("VOICE_PRODUCE"),
                                object2("kind", event.kind.toStdString(), "rtpParameters", event.rtpParameters));
        voiceLog(QStringLiteral("VOICE_PRODUCE reply=") + readable(reply));
        // A reply without a string producerId counts as a failed produce.
        producerId = json::requireString(reply, "producerId");
        ok = true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (ok) {
        event.callback(producerId);
        co_return;
    }
    voiceLog(QStringLiteral("produce FAILED: ") + failure +
             QStringLiteral("\n    at VoiceClient::_produce VOICE_PRODUCE"));
    event.errback(failure);
}

void VoiceClient::_onConnectionState(const QString& direction, const QString& state) {
    voiceLog(direction + QStringLiteral(" transport connection ") + state);
    // Only the first failed or closed state counts, and only while in the call; "disconnected" may
    // recover, so it is only logged.
    if (_left || _lost || (state != QLatin1String("failed") && state != QLatin1String("closed"))) return;
    // Nothing comes back from a failed or closed transport: the call has no sound in that direction for good.
    _lost = true;
    const QString reason =
        state == QLatin1String("failed")
            ? QStringLiteral("the %1 transport's connection to the forwarding unit failed").arg(direction)
            : QStringLiteral("the forwarding unit closed the %1 transport").arg(direction);
    voiceLog(QStringLiteral("call lost: ") + reason);
    Q_EMIT callLost(reason);
    notifyListeners();
}

bool VoiceClient::_stillWanted(const QString& deviceId, const QString& producerId) const {
    // Wanted means still in the call, with a receiving transport, and this producer is the
    // device's latest. Example: device d announces p1 then p2; a retry for p1 finds p2 as the
    // latest and stops.
    if (_left || !_recvTransport) return false;
    const auto latest = _latestProducer.find(deviceId);
    return latest != _latestProducer.end() && latest->second == producerId;
}

void VoiceClient::_onNewProducer(const Json& data) {
    // Each announcement runs in its own coroutine; the gateway handler returns at once.
    detach(_consumeProducer(data));
}

QCoro::Task<> VoiceClient::_consumeProducer(Json data) {
    // Announcements that come before the receiving transport exists are dropped, not queued.
    if (!_device || !_recvTransport) {
        voiceLog(QStringLiteral("producer announced before the receiving transport, not consumed: ") + readable(data));
        co_return;
    }
    QPointer<VoiceClient> self(this);
    QString producerId, deviceId;
    try {
        producerId = json::requireString(data, "producerId");
        deviceId = json::requireString(data, "deviceId");
    } catch (...) {
        // An announcement missing either id is ignored.
        co_return;
    }
    // A producer is consumed once, unless a failure below removes it from the seen set again.
    if (_seenProducers.contains(producerId)) {
        voiceLog(QStringLiteral("producer ") + producerId + QStringLiteral(" announced again, already received"));
        co_return;
    }
    _seenProducers.insert(producerId);
    // A newer producer of the same device replaces the older one here, before any request, so
    // retries of the older one stop.
    _latestProducer.insert_or_assign(deviceId, producerId);
    // The unit may refuse or miss a consume while it is busy: it is asked again a few times, after a growing pause,
    // for as long as the producer is still the one to play.
    Json reply;
    // Leaves by break only when a request succeeded; every failure path either retries or returns.
    for (int attempt = 1;; ++attempt) {
        QString failure;
        try {
            Json request =
                object2("producerId", producerId.toStdString(), "rtpCapabilities", _device->rtpCapabilities());
            reply = co_await gateway.request(QStringLiteral("VOICE_CONSUME"), std::move(request));
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
            // An empty message would read as success below, so it is replaced.
            if (failure.isEmpty()) failure = QStringLiteral("unknown error");
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        if (!self) co_return;
        if (failure.isEmpty()) break;
        const QString failed =
            QStringLiteral("VOICE_CONSUME of producer ") + producerId + QStringLiteral(" of ") + deviceId +
            QStringLiteral(" FAILED (attempt %1 of %2): ").arg(attempt).arg(kConsumeAttempts) + failure;
        if (!_stillWanted(deviceId, producerId)) {
            voiceLog(failed + QStringLiteral("; no longer wanted"));
            // Removed so a later announcement of this producer is not taken as a duplicate.
            _seenProducers.remove(producerId);
            co_return;
        }
        if (attempt == kConsumeAttempts) {
            voiceLog(failed + QStringLiteral("; giving up, the peer is not heard"));
            // A later announcement of the producer may try again.
            _seenProducers.remove(producerId);
            co_return;
        }
        // The pause doubles: attempt 1 waits kConsumeRetryPause, attempt 2 twice that, attempt 3
        // four times that.
        const std::chrono::milliseconds pause = kConsumeRetryPause * (1 << (attempt - 1));
        voiceLog(failed + QStringLiteral("; trying again in %1 ms").arg(pause.count()));
        co_await sleepFor(_clock(), pause);
        if (!self) co_return;
        // Checked again after the pause, since a leave or a newer producer can come during it.
        if (!_stillWanted(deviceId, producerId)) {
            _seenProducers.remove(producerId);
            co_return;
        }
    }
    try {
        // Left (or dropped) while the unit answered: the receiving transport is gone, nothing to consume on.
        if (!self || !_recvTransport) co_return;
        const QString consumerId = json::requireString(reply, "id");
        // Any kind but "video", or none at all, is taken as audio.
        const QString kind = json::optString(reply, "kind").value_or(QString()) == QLatin1String("video")
                                 ? QStringLiteral("video")
                                 : QStringLiteral("audio");
        sfu::ConsumeOptions options{consumerId, producerId, kind, json::requireObjectAt(reply, "rtpParameters"),
                                    deviceId};
        const auto latest = _latestProducer.find(deviceId);
        if (latest == _latestProducer.end() || latest->second != producerId) {
            // The device produced anew (or left) while this one was being set up: it is not played.
            voiceLog(QStringLiteral("producer ") + producerId + QStringLiteral(" was replaced before it played"));
            co_return;
        }
        auto stream = _engine().createLocalMediaStream(QStringLiteral("remote-") + deviceId);
        voiceLog(QStringLiteral("the unit gave consumer ") + consumerId + QStringLiteral(" for producer ") +
                 producerId + QStringLiteral(" of ") + deviceId);
        // Started before the device's earlier consumer is closed; on the transport it waits its
        // turn behind any negotiation under way.
        detach(voiceConsumeOn(_recvTransport, std::move(options)));
        if (const auto played = _playedConsumer.find(deviceId); played != _playedConsumer.end())
            _recvTransport->closeConsumer(played->second);
        _playedConsumer.insert_or_assign(deviceId, consumerId);
        // Keyed by device, so it replaces the stream of the device's previous producer.
        _remoteStreams.insert_or_assign(deviceId, stream);
        notifyListeners();
    } catch (...) {
        // A producer that cannot be consumed is skipped without a word; a later announcement may try it again.
        if (self) _seenProducers.remove(producerId);
    }
}

void VoiceClient::_onPeerLeft(const Json& data) {
    try {
        if (const std::optional<QString> deviceId = json::optString(json::requireObject(data), "deviceId")) {
            // The device's stream, latest producer and played consumer are forgotten, so a retry
            // still running for it finds it no longer wanted.
            _remoteStreams.erase(*deviceId);
            _latestProducer.erase(*deviceId);
            _playedConsumer.erase(*deviceId);
        }
    } catch (const JsonError&) {
        // A malformed event names no one to remove.
    }
    // Listeners are told even when the event was malformed.
    notifyListeners();
}

namespace {

// Runs one step of a teardown; a failure is kept (the first one only) and the teardown goes on.
template <class Step>
void tearDownStep(std::exception_ptr& first, Step&& step) {
    try {
        step();
    } catch (...) {
        if (!first) first = std::current_exception();
    }
}

}  // namespace

void VoiceClient::_release() {
    // Every step runs even when an earlier one throws; the first failure is rethrown only after
    // all state is cleared.
    std::exception_ptr first;
    if (_sendTransport) tearDownStep(first, [&] { _sendTransport->close(); });
    if (_recvTransport) tearDownStep(first, [&] { _recvTransport->close(); });
    if (_localStream)
        for (const auto& track : _localStream->getTracks()) tearDownStep(first, [&] { track->stop(); });
    _remoteStreams.clear();
    _latestProducer.clear();
    _playedConsumer.clear();
    // Device and transports are dropped after they have been closed above.
    _device.reset();
    _sendTransport.reset();
    _recvTransport.reset();
    if (first) std::rethrow_exception(first);
}

void VoiceClient::_leaveNow() {
    // Set first, so each join or consume coroutine stops at its next check and later connection
    // states are ignored.
    _left = true;
    // Deafness does not carry into a later call; mute does.
    _deafened = false;
    std::exception_ptr first;
    // The service is told before the local media goes; a failed send still lets release run.
    tearDownStep(first, [&] { gateway.send(QStringLiteral("VOICE_LEAVE"), Json::object()); });
    tearDownStep(first, [&] { _release(); });
    // Listeners hear of the leave even when a step failed, before that failure is rethrown.
    notifyListeners();
    if (first) std::rethrow_exception(first);
}

QCoro::Task<> VoiceClient::leave() {
    // Runs synchronously; the coroutine completes without suspending.
    _leaveNow();
    co_return;
}

void VoiceClient::setDeafened(bool deafened) {
    // Ignored after leave; before the receiving transport exists the state is kept and applied
    // when the transport is made.
    if (_left || _deafened == deafened) return;
    _deafened = deafened;
    if (_recvTransport) _recvTransport->setPlayoutMuted(deafened);
    notifyListeners();
}

void VoiceClient::toggleMute() {
    // Works at any time; with no microphone open yet, the state is applied when it opens.
    _muted = !_muted;
    if (_localStream)
        for (const auto& track : _localStream->getAudioTracks()) track->setEnabled(!_muted);
    notifyListeners();
}
