#include "voice/webrtc/web_rtc_bin.h"

#include "core/async.h"
#include "core/errors.h"

#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <QThreadPool>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace webrtc {

namespace {

using Reply = std::shared_ptr<GstStructure>;

std::weak_ptr<void> alwaysAlive() {
    static const std::shared_ptr<int> token = std::make_shared<int>(0);
    return token;
}

std::string replyError(const GstStructure* reply) {
    if (!reply || !gst_structure_has_field(reply, "error")) return {};
    GError* error = nullptr;
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    return takeErrorMessage(error, "webrtcbin error");
}

std::string descriptionText(const GstStructure* reply, const char* field) {
    if (!reply) return {};
    GstWebRTCSessionDescription* desc = nullptr;
    gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
    if (!desc) return {};
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    std::string out = text ? text : "";
    g_free(text);
    gst_webrtc_session_description_free(desc);
    return out;
}

struct IncomingData {
    GstElement* pipeline;
    WebRtcBin::IncomingPad onIncoming;
};

void onPadAdded(GstElement*, GstPad* pad, gpointer user) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    auto* data = static_cast<IncomingData*>(user);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    gchar* mid = nullptr;
    if (transceiver) {
        g_object_get(transceiver, "mid", &mid, nullptr);
        gst_object_unref(transceiver);
    }
    std::string m = mid ? mid : "";
    g_free(mid);
    if (data->onIncoming) data->onIncoming(data->pipeline, pad, m);
}

std::uint32_t rtpWord(const guint8* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Whether an RTP packet goes on to the session. Anything that is not RTP, and RTCP multiplexed on the same path
// (packet types 192-223, read as payload types 64-95), passes untouched.
bool acceptedRtp(GstBuffer* buffer, const WebRtcBin::AcceptRtp& accept) {
    guint8 header[12];
    if (gst_buffer_extract(buffer, 0, header, sizeof header) != sizeof header || (header[0] >> 6) != 2) return true;
    const int payloadType = header[1] & 0x7f;
    if (payloadType >= 64 && payloadType <= 95) return true;
    return accept(rtpWord(header + 8));
}

// Whether an RTCP compound packet goes on to the session: not when one of its sender reports comes from a refused
// SSRC. A sender report makes the session take the SSRC in, and a stream it took in before its section was
// negotiated is later handed out on the first section of its payload type, whoever sends it.
bool acceptedRtcp(GstBuffer* buffer, const WebRtcBin::AcceptRtp& accept) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return true;
    bool accepted = true;
    for (std::size_t at = 0; accepted && at + 8 <= map.size;) {
        const guint8* packet = map.data + at;
        if ((packet[0] >> 6) != 2) break;
        if (packet[1] == 200) accepted = accept(rtpWord(packet + 4));
        at += (std::size_t(packet[2]) << 8 | packet[3]) * 4 + 4;
    }
    gst_buffer_unmap(buffer, &map);
    return accepted;
}

using AcceptedPacket = bool (*)(GstBuffer*, const WebRtcBin::AcceptRtp&);

// What a receiving pad of the session lets through: its filter, and the receiver's choice.
struct SessionFilter {
    AcceptedPacket accepted;
    WebRtcBin::AcceptRtp accept;
};

GstPadProbeReturn onArriving(GstPad*, GstPadProbeInfo* info, gpointer user) {
    const auto& filter = *static_cast<SessionFilter*>(user);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
        return filter.accepted(GST_PAD_PROBE_INFO_BUFFER(info), filter.accept) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST)) return GST_PAD_PROBE_OK;
    GstBufferList* in = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    const guint count = gst_buffer_list_length(in);
    std::vector<GstBuffer*> kept;
    kept.reserve(count);
    for (guint i = 0; i < count; ++i)
        if (GstBuffer* b = gst_buffer_list_get(in, i); filter.accepted(b, filter.accept)) kept.push_back(b);
    if (kept.size() == count) return GST_PAD_PROBE_OK;
    GstBufferList* out = gst_buffer_list_new_sized(guint(kept.size()));
    for (GstBuffer* b : kept) gst_buffer_list_add(out, gst_buffer_ref(b));
    gst_buffer_list_unref(in);
    GST_PAD_PROBE_INFO_DATA(info) = out;
    return kept.empty() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// The session's receiving pads are requested as the negotiations make them; each gets its filter.
void onSessionPadAdded(GstElement*, GstPad* pad, gpointer user) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SINK) return;
    gchar* name = gst_pad_get_name(pad);
    const std::string padName = name ? name : "";
    g_free(name);
    AcceptedPacket accepted = nullptr;
    if (padName.rfind("recv_rtp_sink_", 0) == 0) accepted = &acceptedRtp;
    if (padName.rfind("recv_rtcp_sink_", 0) == 0) accepted = &acceptedRtcp;
    if (!accepted) return;
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), &onArriving,
                      new SessionFilter{accepted, *static_cast<WebRtcBin::AcceptRtp*>(user)},
                      [](gpointer d) { delete static_cast<SessionFilter*>(d); });
}

// Consent freshness (RFC 7675): a forwarding unit stops sending to a client, and drops what the client sends, when
// the client has not refreshed its consent on the selected pair within the unit's timeout (30 s by default). libnice
// refreshes it every few seconds when its agent has "consent-freshness"; the GStreamer ICE agent of the GStreamer
// this runs on (1.22) builds its NiceAgent without it, and the property may only be given when the agent is built.
// The agent reads it whenever it schedules a keep-alive, so it is handed to the agent's own property setter here,
// before the agent has a stream. Newer GStreamer turns it on itself, and this finds it done. Keep-alives are made
// binding requests too (they would be indications, which a unit does not count as consent).
void refreshConsent(GObject* ice) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) return;
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    if (!agent) return;
    if (GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "consent-freshness");
        param && param->value_type == G_TYPE_BOOLEAN) {
        gboolean on = FALSE;
        g_object_get(agent, "consent-freshness", &on, nullptr);
        if (!on) {
            GValue value = G_VALUE_INIT;
            g_value_init(&value, G_TYPE_BOOLEAN);
            g_value_set_boolean(&value, TRUE);
            auto* owner = static_cast<GObjectClass*>(g_type_class_peek(param->owner_type));
            if (owner && owner->set_property) owner->set_property(agent, param->param_id, &value, param);
            g_value_unset(&value);
        }
    }
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "keepalive-conncheck"))
        g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
    g_object_unref(agent);
}

bool agentFlag(GstElement* webrtc, const char* name) {
    if (!webrtc) return false;
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice) return false;
    GObject* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
    g_object_unref(ice);
    if (!agent) return false;
    gboolean on = FALSE;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), name)) g_object_get(agent, name, &on, nullptr);
    g_object_unref(agent);
    return on;
}

const char* dtlsStateName(GstWebRTCDTLSTransportState state) {
    switch (state) {
        case GST_WEBRTC_DTLS_TRANSPORT_STATE_CLOSED:
            return "closed";
        case GST_WEBRTC_DTLS_TRANSPORT_STATE_FAILED:
            return "failed";
        case GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTING:
            return "connecting";
        case GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED:
            return "connected";
        default:
            return "new";
    }
}

}  // namespace

// The state watchers: the handler, and the DTLS transports followed so far. Touched on the UI thread only; the
// GStreamer threads that see a change only post a call that finds it through a weak reference.
struct WebRtcBin::Watch {
    std::function<void()> handler;
    std::vector<GstRef<GstWebRTCDTLSTransport>> dtls;
};

namespace {

// Any thread: the handler runs on the UI thread, unless the watch has gone by then.
void postState(const std::weak_ptr<WebRtcBin::Watch>& weak) {
    postToUi(weak, [weak] {
        auto watch = weak.lock();
        if (watch && watch->handler) watch->handler();
    });
}

void onStateNotify(GObject*, GParamSpec*, gpointer user) {
    postState(*static_cast<std::weak_ptr<WebRtcBin::Watch>*>(user));
}

void followState(gpointer object, const char* signal, const std::shared_ptr<WebRtcBin::Watch>& watch) {
    g_signal_connect_data(
        object, signal, G_CALLBACK(onStateNotify), new std::weak_ptr<WebRtcBin::Watch>(watch),
        [](gpointer d, GClosure*) { delete static_cast<std::weak_ptr<WebRtcBin::Watch>*>(d); }, GConnectFlags(0));
}

}  // namespace

// Every webrtcbin promise still unanswered, so that closing can fail their waiters at once.
struct WebRtcBin::Pending {
    std::uint64_t next = 0;
    std::map<std::uint64_t, Completer<Reply>> waiting;
};

WebRtcBin::WebRtcBin(const std::string& name, const std::vector<std::string>& localAddresses, IncomingPad onIncoming,
                     AcceptRtp acceptRtp)
    : _pending(std::make_shared<Pending>()), _watch(std::make_shared<Watch>()) {
    ensureGStreamer();
    _pipeline = gst_pipeline_new(name.c_str());
    gst_object_ref_sink(_pipeline);
    _webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!_webrtc) {
        gst_object_unref(_pipeline);
        _pipeline = nullptr;
        throw AppError("webrtcbin is not available");
    }
    gst_util_set_object_arg(G_OBJECT(_webrtc), "bundle-policy", "max-bundle");
    if (acceptRtp) {
        GstRef<GstElement> session(gst_bin_get_by_name(GST_BIN(_webrtc), "rtpbin"));
        if (!session) {
            gst_object_unref(gst_object_ref_sink(_webrtc));
            gst_object_unref(_pipeline);
            _pipeline = nullptr;
            throw AppError("webrtcbin has no RTP session to filter");
        }
        g_signal_connect_data(
            session.get(), "pad-added", G_CALLBACK(onSessionPadAdded), new AcceptRtp(std::move(acceptRtp)),
            [](gpointer d, GClosure*) { delete static_cast<AcceptRtp*>(d); }, GConnectFlags(0));
    }
    GObject* ice = nullptr;
    g_object_get(_webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        for (const std::string& address : localAddresses) {
            gboolean added = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &added);
        }
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
        refreshConsent(ice);
        g_object_unref(ice);
    }
    followState(_webrtc, "notify::ice-connection-state", _watch);
    gst_bin_add(GST_BIN(_pipeline), _webrtc);
    if (onIncoming) {
        auto* data = new IncomingData{_pipeline, std::move(onIncoming)};
        g_signal_connect_data(
            _webrtc, "pad-added", G_CALLBACK(onPadAdded), data,
            [](gpointer d, GClosure*) { delete static_cast<IncomingData*>(d); }, GConnectFlags(0));
    }
    _start = std::make_shared<Start>();
    GstElement* pipeline = GST_ELEMENT(gst_object_ref(_pipeline));
    QThreadPool::globalInstance()->start([start = _start, pipeline, playing = _playing]() mutable {
        {
            std::lock_guard lock(start->mutex);
            if (!start->closed) gst_element_set_state(pipeline, GST_STATE_PLAYING);
        }
        gst_object_unref(pipeline);
        postToUi(alwaysAlive(), [playing]() mutable { playing.complete(); });
    });
}

QCoro::Task<> WebRtcBin::started() {
    if (_playing.isCompleted()) co_return;
    // A copy: the bin may go while this waits.
    Completer<> playing = _playing;
    co_await playing.future();
}

WebRtcBin::~WebRtcBin() {
    close();
}

void WebRtcBin::close() {
    if (!_pipeline) return;
    GstElement* pipeline = _pipeline;
    _pipeline = nullptr;
    _webrtc = nullptr;
    // What the teardown changes is not reported: the owner closed it.
    _watch.reset();
    {
        std::lock_guard lock(_start->mutex);
        _start->closed = true;
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    auto waiting = std::move(_pending->waiting);
    _pending->waiting.clear();
    for (auto& [id, completer] : waiting) completer.fail(AppError("transport closed"));
}

QCoro::Task<Reply> WebRtcBin::_call(const char* signal, gpointer argument) {
    if (!_webrtc) throw AppError("transport closed");
    if (!_playing.isCompleted()) {
        // webrtcbin answers only once its thread runs: after the start.
        const std::weak_ptr<Pending> alive = _pending;
        Completer<> playing = _playing;
        co_await playing.future();
        if (alive.expired() || !_webrtc) throw AppError("transport closed");
    }
    struct PromiseData {
        std::weak_ptr<Pending> pending;
        std::uint64_t id;
    };
    const std::uint64_t id = ++_pending->next;
    Completer<Reply> completer;
    _pending->waiting.emplace(id, completer);
    auto* data = new PromiseData{_pending, id};
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer user) {
            // A GStreamer thread: copy the reply and hand it over.
            auto* d = static_cast<PromiseData*>(user);
            const GstStructure* reply = gst_promise_get_reply(p);
            Reply copy(reply ? gst_structure_copy(reply) : nullptr, [](GstStructure* s) {
                if (s) gst_structure_free(s);
            });
            postToUi(alwaysAlive(), [pending = d->pending, id = d->id, copy] {
                auto state = pending.lock();
                if (!state) return;
                auto it = state->waiting.find(id);
                if (it == state->waiting.end()) return;
                Completer<Reply> c = it->second;
                state->waiting.erase(it);
                c.complete(copy);
            });
        },
        data, [](gpointer user) { delete static_cast<PromiseData*>(user); });
    g_signal_emit_by_name(_webrtc, signal, argument, promise);
    gst_promise_unref(promise);
    Reply reply = co_await completer.future();
    std::string error = replyError(reply.get());
    if (!error.empty()) throw AppError(std::string(signal) + ": " + error);
    co_return reply;
}

QCoro::Task<std::string> WebRtcBin::createOffer() {
    Reply reply = co_await _call("create-offer", nullptr);
    std::string text = descriptionText(reply.get(), "offer");
    if (text.empty()) throw AppError("create-offer gave no offer");
    co_return text;
}

QCoro::Task<std::string> WebRtcBin::createAnswer() {
    Reply reply = co_await _call("create-answer", nullptr);
    std::string text = descriptionText(reply.get(), "answer");
    if (text.empty()) throw AppError("create-answer gave no answer");
    co_return text;
}

namespace {
struct DescriptionFree {
    void operator()(GstWebRTCSessionDescription* d) const { gst_webrtc_session_description_free(d); }
};
using DescriptionRef = std::unique_ptr<GstWebRTCSessionDescription, DescriptionFree>;

DescriptionRef makeDescription(SdpType type, const std::string& text) {
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(text.c_str(), &message) != GST_SDP_OK)
        throw AppError("malformed session description");
    return DescriptionRef(gst_webrtc_session_description_new(
        type == SdpType::Offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message));
}
}  // namespace

QCoro::Task<> WebRtcBin::setLocalDescription(SdpType type, std::string sdp) {
    // Held until the call is answered: the call waits for the start before it hands the description over.
    const DescriptionRef desc = makeDescription(type, sdp);
    co_await _call("set-local-description", desc.get());
    _watchDtls();
}

QCoro::Task<> WebRtcBin::setRemoteDescription(SdpType type, std::string sdp) {
    // Held until the call is answered: the call waits for the start before it hands the description over.
    const DescriptionRef desc = makeDescription(type, sdp);
    co_await _call("set-remote-description", desc.get());
    _watchDtls();
}

void WebRtcBin::addAudioSender(GstElement* trackBin, int payloadType, std::uint32_t ssrc) {
    if (!_pipeline) throw AppError("transport closed");
    const std::string chain = "opusenc bitrate=32000 inband-fec=true ! rtpopuspay pt=" + std::to_string(payloadType) +
                              " ssrc=" + std::to_string(ssrc) +
                              " ! capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,"
                              "payload=" +
                              std::to_string(payloadType) + ",ssrc=(uint)" + std::to_string(ssrc) + "\"";
    GError* error = nullptr;
    GstElement* encoder = gst_parse_bin_from_description(chain.c_str(), TRUE, &error);
    if (!encoder) throw AppError("Opus sender: " + takeErrorMessage(error, "cannot build"));
    gst_bin_add_many(GST_BIN(_pipeline), trackBin, encoder, nullptr);
    if (!gst_element_link(trackBin, encoder)) throw AppError("cannot link the track to its encoder");
    GstRef<GstPad> sink(gst_element_request_pad_simple(_webrtc, "sink_%u"));
    GstRef<GstPad> src(gst_element_get_static_pad(encoder, "src"));
    if (!sink || gst_pad_link(src.get(), sink.get()) != GST_PAD_LINK_OK) throw AppError("cannot link to webrtcbin");
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink.get(), "transceiver", &transceiver, nullptr);
    if (transceiver) {
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        gst_object_unref(transceiver);
    }
    gst_element_sync_state_with_parent(encoder);
    // A stopped track stays locked in NULL; otherwise it starts with the pipeline.
    if (!gst_element_is_locked_state(trackBin)) gst_element_sync_state_with_parent(trackBin);
}

std::string WebRtcBin::iceConnectionState() const {
    if (!_webrtc) return "closed";
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(_webrtc, "ice-connection-state", &state, nullptr);
    static const char* const names[] = {"new",    "checking",     "connected", "completed",
                                        "failed", "disconnected", "closed"};
    return state <= GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED ? names[state] : "unknown";
}

std::string WebRtcBin::dtlsState() const {
    if (!_watch || _watch->dtls.empty()) return _webrtc ? "new" : "closed";
    // One transport carries the bundle; a failed or closed one is what counts when there are more.
    std::string first;
    for (const auto& transport : _watch->dtls) {
        GstWebRTCDTLSTransportState state = GST_WEBRTC_DTLS_TRANSPORT_STATE_NEW;
        g_object_get(transport.get(), "state", &state, nullptr);
        const std::string name = dtlsStateName(state);
        if (name == "failed" || name == "closed") return name;
        if (first.empty()) first = name;
    }
    return first;
}

void WebRtcBin::onStateChange(std::function<void()> handler) {
    if (_watch) _watch->handler = std::move(handler);
}

bool WebRtcBin::refreshesConsent() const {
    return agentFlag(_webrtc, "consent-freshness");
}

void WebRtcBin::_watchDtls() {
    if (!_webrtc || !_watch) return;
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(_webrtc, "get-transceivers", &transceivers);
    if (!transceivers) return;
    bool added = false;
    for (guint i = 0; i < transceivers->len; ++i) {
        auto* transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
        for (const char* side : {"sender", "receiver"}) {
            GObject* end = nullptr;
            g_object_get(transceiver, side, &end, nullptr);
            if (!end) continue;
            GstWebRTCDTLSTransport* transport = nullptr;
            g_object_get(end, "transport", &transport, nullptr);
            g_object_unref(end);
            if (!transport) continue;
            auto& followed = _watch->dtls;
            if (std::any_of(followed.begin(), followed.end(), [&](const auto& t) { return t.get() == transport; })) {
                gst_object_unref(transport);
                continue;
            }
            followState(transport, "notify::state", _watch);
            followed.emplace_back(transport);
            added = true;
        }
    }
    g_array_unref(transceivers);
    // A transport may have changed before it was followed: its state is read once now.
    if (added) postState(_watch);
}

}  // namespace webrtc
