/*
 * Implements the transport on one webrtcbin: produce and consume each run a full offer/answer
 * round under a turn taken from a chain of Completers. "connect" is raised once, before the first
 * local description, and "produce" after the send answer is set. A shared Routes object carries
 * what the streaming threads need: the peer of each received section, the playout gates, the
 * closed sections and the SSRCs allowed through. The callbacks that run on those threads hold
 * Routes only weakly. Each received pad is decoded into the engine's playout sink, with a probe
 * that drops closed sections and feeds the engine's tap.
 */
#include "voice/sfu/web_rtc_transport.h"

#include "core/errors.h"
#include "voice/sfu/device.h"
#include "voice/sfu/rtp_capabilities.h"
#include "voice/webrtc/media_engine.h"
#include "voice/webrtc/web_rtc_bin.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <map>
#include <mutex>
#include <set>

namespace sfu {

// Which peer each received section belongs to, read on the streaming thread that brings its pad, and the playout
// gates of the sections received so far with the state a new one starts in.
struct WebRtcTransport::Routes {
    // Set once by the constructor to the device's engine; the pad callback and the probe use it to
    // make sinks and to feed the tap.
    webrtc::MediaEngine* engine = nullptr;
    // Guards every field below it; it is taken both on the UI thread and on streaming threads.
    std::mutex mutex;
    std::map<std::string, QString> peerOfMid;
    // Sections whose consumer was closed: their decoded audio goes nowhere.
    std::set<std::string> closedMids;
    // Each entry holds a reference to one decode chain's "playout" volume element, so
    // setPlayoutMuted can switch all of them; close drops them.
    std::vector<webrtc::GstRef<GstElement>> playoutGates;
    bool playoutMuted = false;
    // The SSRCs of the consumers negotiated so far: the only RTP let on to the session.
    std::set<std::uint32_t> negotiatedSsrcs;
};

namespace {

using webrtc::GstRef;

// The SSRCs a consumer's RTP parameters announce, the retransmission streams' included.
std::vector<std::uint32_t> ssrcsOf(const Json& rtpParameters) {
    // Example: {"encodings":[{"ssrc":1111,"rtx":{"ssrc":2222}}]} gives 1111 and 2222; a missing or
    // non-array "encodings", a non-object entry or a non-unsigned ssrc adds nothing.
    std::vector<std::uint32_t> out;
    const auto encodings = rtpParameters.find("encodings");
    if (encodings == rtpParameters.end() || !encodings->is_array()) return out;
    for (const Json& encoding : *encodings) {
        if (!encoding.is_object()) continue;
        if (const auto ssrc = encoding.find("ssrc"); ssrc != encoding.end() && ssrc->is_number_unsigned())
            out.push_back(ssrc->get<std::uint32_t>());
        if (const auto rtx = encoding.find("rtx"); rtx != encoding.end() && rtx->is_object())
            if (const auto ssrc = rtx->find("ssrc"); ssrc != rtx->end() && ssrc->is_number_unsigned())
                out.push_back(ssrc->get<std::uint32_t>());
    }
    return out;
}

bool allLoopback(const std::vector<std::string>& addresses) {
    // An empty list does not count as loopback, so a description with no candidates leaves
    // gathering unrestricted.
    if (addresses.empty()) return false;
    for (const std::string& a : addresses)
        if (!QHostAddress(QString::fromStdString(a)).isLoopback()) return false;
    return true;
}

// Owned by the probe it is given to and deleted by that probe's destroy function; the weak Routes
// lets it outlive the transport.
struct TapData {
    std::weak_ptr<WebRtcTransport::Routes> routes;
    std::string mid;
    QString peerId;
    // Fixed when the pad arrives: true only for a known peer while the engine has a tap.
    bool tapped = false;
};

GstPadProbeReturn onDecoded(GstPad*, GstPadProbeInfo* info, gpointer user) {
    auto* data = static_cast<TapData*>(user);
    auto routes = data->routes.lock();
    // Transport gone: its sections should no longer be heard.
    if (!routes) return GST_PAD_PROBE_DROP;
    {
        std::lock_guard lock(routes->mutex);
        if (routes->closedMids.count(data->mid)) return GST_PAD_PROBE_DROP;
    }
    if (!data->tapped) return GST_PAD_PROBE_OK;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    // A buffer that cannot be mapped is still played, only not tapped.
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
    // The caps in the chain fix the buffer as 16-bit mono at 48 kHz, so bytes / 2 is the sample
    // count: 960 bytes make 480 samples, 10 ms of sound.
    routes->engine->tap(data->peerId, reinterpret_cast<const std::int16_t*>(map.data), map.size / 2);
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

// One word for the ICE and DTLS states together, as a peer connection would say it.
QString connectionStateOf(const webrtc::WebRtcBin& bin) {
    const std::string ice = bin.iceConnectionState();
    const std::string dtls = bin.dtlsState();
    // Checks run from worst to best: failure on either layer wins over closed, closed over
    // disconnected. For example, ICE "connected" with DTLS "connecting" falls through to
    // "connecting".
    if (ice == "failed" || dtls == "failed") return QStringLiteral("failed");
    if (dtls == "closed" || ice == "closed") return QStringLiteral("closed");
    if (ice == "disconnected") return QStringLiteral("disconnected");
    if ((ice == "connected" || ice == "completed") && dtls == "connected") return QStringLiteral("connected");
    if (ice == "new" && dtls == "new") return QStringLiteral("new");
    return QStringLiteral("connecting");
}

}  // namespace

// When the description is not an object, its id is read from an empty object instead, which gives
// an empty id.
WebRtcTransport::WebRtcTransport(const Json& description, Direction direction, const Device& device)
    : Transport(json::optString(description.is_object() ? description : Json::object(), "id").value_or(QString()),
                direction),
      _extended(device.extendedRtpCapabilities()),
      _remote(description),
      _routes(std::make_shared<Routes>()) {
    _routes->engine = &device.engine();
    std::vector<std::string> local;
    // A unit on this host is reached over loopback only; gathering elsewhere would only add useless checks.
    if (allLoopback(_remote.candidateAddresses())) local.push_back("127.0.0.1");
    webrtc::WebRtcBin::IncomingPad incoming;
    webrtc::WebRtcBin::AcceptRtp accept;
    if (direction == Direction::Recv) {
        std::weak_ptr<Routes> weakRoutes = _routes;
        // Only SSRCs recorded by a finished consume are let on; once the transport is gone, none
        // are.
        accept = [weakRoutes](std::uint32_t ssrc) {
            auto routes = weakRoutes.lock();
            if (!routes) return false;
            std::lock_guard lock(routes->mutex);
            return routes->negotiatedSsrcs.count(ssrc) > 0;
        };
        // Runs on the streaming thread that brings a new received pad for section mid: it builds
        // decode chain, gate, tap and sink, and links the pad last.
        incoming = [weakRoutes](GstElement* pipeline, GstPad* pad, const std::string& mid) {
            auto routes = weakRoutes.lock();
            QString peerId;
            bool known = false;
            if (routes) {
                std::lock_guard lock(routes->mutex);
                auto it = routes->peerOfMid.find(mid);
                if (it != routes->peerOfMid.end()) {
                    peerId = it->second;
                    known = true;
                }
            }
            GstElement* sink = nullptr;
            if (known) sink = routes->engine->createPlayoutSink(peerId);
            // A section with no known peer, or one the engine gives no sink for, still gets a
            // sink, so its pad is linked and its data consumed.
            if (!sink) sink = gst_element_factory_make("fakesink", nullptr);
            GError* error = nullptr;
            GstElement* decode = gst_parse_bin_from_description(
                "queue ! rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! "
                "audio/x-raw,format=S16LE,rate=48000,channels=1 ! volume name=playout ! identity name=tap",
                TRUE, &error);
            if (!decode) {
                webrtc::takeErrorMessage(error, "");
                // The sink was never added to a bin: sinking its floating reference and then
                // dropping it destroys it.
                gst_object_unref(gst_object_ref_sink(sink));
                return;
            }
            if (routes) {
                // The gate sits before the tap: a silenced playout is silent for whatever listens at the tap too.
                GstElement* gate = gst_bin_get_by_name(GST_BIN(decode), "playout");
                std::lock_guard lock(routes->mutex);
                g_object_set(gate, "mute", routes->playoutMuted ? TRUE : FALSE, nullptr);
                // Set to the current state under the same lock setPlayoutMuted takes, so a mute
                // switched while this pad arrives is not missed.
                routes->playoutGates.emplace_back(gate);
            }
            gst_bin_add_many(GST_BIN(pipeline), decode, sink, nullptr);
            gst_element_link(decode, sink);
            if (routes) {
                GstRef<GstElement> tap(gst_bin_get_by_name(GST_BIN(decode), "tap"));
                GstRef<GstPad> tapPad(gst_element_get_static_pad(tap.get(), "src"));
                gst_pad_add_probe(tapPad.get(), GST_PAD_PROBE_TYPE_BUFFER, &onDecoded,
                                  new TapData{routes, mid, peerId, known && routes->engine->hasTap()},
                                  [](gpointer d) { delete static_cast<TapData*>(d); });
            }
            // The new elements reach the pipeline's state downstream first, and the incoming pad
            // is linked only after, so no data reaches an element that is not running.
            gst_element_sync_state_with_parent(sink);
            gst_element_sync_state_with_parent(decode);
            GstRef<GstPad> sinkPad(gst_element_get_static_pad(decode, "sink"));
            gst_pad_link(pad, sinkPad.get());
        };
    }
    const char* name = direction == Direction::Send ? "voice-send" : "voice-recv";
    // For Direction::Send both callbacks stay empty: the send bin gets no pad or RTP hooks.
    _bin = std::make_unique<webrtc::WebRtcBin>(name, local, std::move(incoming), std::move(accept));
    _bin->onStateChange([this] { reportConnectionState(connectionStateOf(*_bin)); });
    // The chain of turns starts completed, so the first negotiation proceeds at once.
    _tail.complete();
}

WebRtcTransport::~WebRtcTransport() {
    WebRtcTransport::close();
}

// Every section carrying this consumer's track is marked closed; the probe then drops its decoded
// audio while the section stays negotiated.
void WebRtcTransport::closeConsumer(const QString& consumerId) {
    const std::string id = consumerId.toStdString();
    std::lock_guard lock(_routes->mutex);
    for (const RemoteSdp::RecvSection& section : _recvSections)
        if (section.trackId == id) _routes->closedMids.insert(section.mid);
}

void WebRtcTransport::close() {
    // The base flag is set first, so each pending negotiation fails its next _checkOpen after it
    // resumes.
    Transport::close();
    if (_bin) _bin->close();
    std::lock_guard lock(_routes->mutex);
    // Pads that arrive after this find no peer and go to a discarding sink.
    _routes->peerOfMid.clear();

    _routes->playoutGates.clear();
}

void WebRtcTransport::setPlayoutMuted(bool muted) {
    Transport::setPlayoutMuted(muted);
    std::lock_guard lock(_routes->mutex);
    _routes->playoutMuted = muted;
    // Existing gates are switched here; gates made later read routes->playoutMuted when their pad
    // arrives.
    for (const auto& gate : _routes->playoutGates) g_object_set(gate.get(), "mute", muted ? TRUE : FALSE, nullptr);
}

std::string WebRtcTransport::iceConnectionState() const {
    return _bin ? _bin->iceConnectionState() : "closed";
}

bool WebRtcTransport::refreshesConsent() const {
    return _bin && _bin->refreshesConsent();
}

void WebRtcTransport::_checkOpen() const {
    if (closed()) throw AppError("transport closed");
}

// Each caller swaps its own completer in as the tail and waits on the one before it, so turns run
// in call order. Example: A takes the completed initial tail and runs, B waits on A's, C on B's.
// The caller must complete the returned completer when done.
QCoro::Task<Completer<>> WebRtcTransport::_waitTurn() {
    Completer<> previous = _tail;
    Completer<> mine;
    _tail = mine;
    co_await previous.future();
    co_return mine;
}

QCoro::Task<> WebRtcTransport::_ensureConnected(const std::string& localSdp) {
    // Only the first negotiation to get here raises "connect"; a failure leaves _connected false,
    // so the next negotiation tries again.
    if (_connected) co_return;
    // The DTLS parameters come from the local SDP before it is set, so the unit has them before
    // any handshake.
    co_await emitConnect(RemoteSdp::localDtlsParameters(localSdp));
    _checkOpen();
    _connected = true;
}

QCoro::Task<std::shared_ptr<Producer>> WebRtcTransport::produce(ProduceOptions options) {
    // Keeps the transport alive across the awaits below even if its owner drops it meanwhile.
    auto self = shared_from_this();
    _checkOpen();
    if (direction() != Direction::Send) throw AppError("produce on a receiving transport");
    if (!options.track || options.track->ended()) throw AppError("the track has ended");
    if (options.track->kind() != QLatin1String("audio")) throw AppError("only audio tracks are sent");
    const Json* codec = sendCodec(_extended, "audio");
    if (!codec) throw AppError("the device cannot produce audio");
    const Json chosen = *codec;

    Completer<> turn = co_await _waitTurn();
    // The turn is handed on however this coroutine ends, by return or by throw.
    auto release = qScopeGuard([turn]() mutable { turn.complete(); });
    _checkOpen();
    co_await _bin->started();
    _checkOpen();
    // bounded excludes its upper end, so the SSRC lies in 1..0x7ffffffe and is never zero.
    const std::uint32_t ssrc = QRandomGenerator::global()->bounded(1u, 0x7fffffffu);
    _bin->addAudioSender(options.track->element(), int(chosen.value("localPayloadType", 0)), ssrc);
    const std::string offer = co_await _bin->createOffer();
    _checkOpen();
    auto section = RemoteSdp::sectionOfSsrc(offer, ssrc);
    if (!section) throw AppError("the offer has no section for the new track");
    co_await _ensureConnected(offer);
    co_await _bin->setLocalDescription(webrtc::SdpType::Offer, offer);
    _checkOpen();
    _sendSections.push_back({section->mid, chosen});
    // The answer is rebuilt from every send section so far, so earlier tracks keep theirs.
    co_await _bin->setRemoteDescription(webrtc::SdpType::Answer, _remote.sendAnswer(_sendSections));
    _checkOpen();
    Json rtpParameters =
        sendRtpParameters(chosen, section->mid, ssrc, section->cname.empty() ? "voice" : section->cname);
    Json appData{{"source", options.source.toStdString()}};
    // The id comes from the "produce" handler's callback; its errback fails this produce with
    // AppError.
    const QString producerId = co_await emitProduce(QStringLiteral("audio"), rtpParameters, appData);
    _checkOpen();
    auto producer = std::make_shared<Producer>(
        Producer{producerId, QStringLiteral("audio"), options.source, std::move(rtpParameters), options.track});
    reportProducer(producer);
    co_return producer;
}

QCoro::Task<std::shared_ptr<Consumer>> WebRtcTransport::consume(ConsumeOptions options) {
    auto self = shared_from_this();
    _checkOpen();
    if (direction() != Direction::Recv) throw AppError("consume on a sending transport");
    if (options.kind != QLatin1String("audio")) throw AppError("only audio is received");
    const Json& rtp = options.rtpParameters;
    if (!rtp.is_object() || !rtp.contains("codecs") || !rtp["codecs"].is_array() || rtp["codecs"].empty())
        throw AppError("the consumer's rtpParameters have no codecs");

    Completer<> turn = co_await _waitTurn();
    auto release = qScopeGuard([turn]() mutable { turn.complete(); });
    _checkOpen();
    // Without a string "mid", the section's index is used: with no sections yet, this one gets
    // "0".
    std::string mid = rtp.contains("mid") && rtp["mid"].is_string() ? rtp["mid"].get<std::string>()
                                                                    : std::to_string(_recvSections.size());
    _recvSections.push_back({mid, "audio", rtp, options.id.toStdString(), options.peerId.toStdString()});
    {
        std::lock_guard lock(_routes->mutex);
        // Recorded before the offer is set, so the pad this negotiation brings finds its peer.
        _routes->peerOfMid[mid] = options.peerId;
    }
    try {
        co_await _bin->setRemoteDescription(webrtc::SdpType::Offer, _remote.recvOffer(_recvSections));
    } catch (...) {
        // A refused offer removes the section again, so the next offer is built without it.
        _recvSections.pop_back();
        throw;
    }
    _checkOpen();
    const std::string answer = co_await _bin->createAnswer();
    _checkOpen();
    co_await _ensureConnected(answer);
    co_await _bin->setLocalDescription(webrtc::SdpType::Answer, answer);
    _checkOpen();
    {
        // Negotiated: the consumer's packets may reach the session now, which then hands out its pad.
        std::lock_guard lock(_routes->mutex);
        for (const std::uint32_t ssrc : ssrcsOf(rtp)) _routes->negotiatedSsrcs.insert(ssrc);
    }
    auto consumer = std::make_shared<Consumer>(
        Consumer{options.id, options.producerId, options.kind, options.peerId, options.rtpParameters});
    // The consumer callback, if set, hears of the consumer before the caller gets it.
    reportConsumer(consumer);
    co_return consumer;
}

}  // namespace sfu
