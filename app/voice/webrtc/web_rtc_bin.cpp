#include "voice/webrtc/web_rtc_bin.h"

#include "core/async.h"
#include "core/errors.h"

#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <map>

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

}  // namespace

// Every webrtcbin promise still unanswered, so that closing can fail their waiters at once.
struct WebRtcBin::Pending {
    std::uint64_t next = 0;
    std::map<std::uint64_t, Completer<Reply>> waiting;
};

WebRtcBin::WebRtcBin(const std::string& name, const std::vector<std::string>& localAddresses, IncomingPad onIncoming)
    : _pending(std::make_shared<Pending>()) {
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
    GObject* ice = nullptr;
    g_object_get(_webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        for (const std::string& address : localAddresses) {
            gboolean added = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &added);
        }
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
        g_object_unref(ice);
    }
    gst_bin_add(GST_BIN(_pipeline), _webrtc);
    if (onIncoming) {
        auto* data = new IncomingData{_pipeline, std::move(onIncoming)};
        g_signal_connect_data(
            _webrtc, "pad-added", G_CALLBACK(onPadAdded), data,
            [](gpointer d, GClosure*) { delete static_cast<IncomingData*>(d); }, GConnectFlags(0));
    }
    gst_element_set_state(_pipeline, GST_STATE_PLAYING);
}

WebRtcBin::~WebRtcBin() {
    close();
}

void WebRtcBin::close() {
    if (!_pipeline) return;
    GstElement* pipeline = _pipeline;
    _pipeline = nullptr;
    _webrtc = nullptr;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    auto waiting = std::move(_pending->waiting);
    _pending->waiting.clear();
    for (auto& [id, completer] : waiting) completer.fail(AppError("transport closed"));
}

QCoro::Task<Reply> WebRtcBin::_call(const char* signal, gpointer argument) {
    if (!_webrtc) throw AppError("transport closed");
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
GstWebRTCSessionDescription* makeDescription(SdpType type, const std::string& text) {
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(text.c_str(), &message) != GST_SDP_OK)
        throw AppError("malformed session description");
    return gst_webrtc_session_description_new(
        type == SdpType::Offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
}
}  // namespace

QCoro::Task<> WebRtcBin::setLocalDescription(SdpType type, std::string sdp) {
    GstWebRTCSessionDescription* desc = makeDescription(type, sdp);
    auto task = _call("set-local-description", desc);
    gst_webrtc_session_description_free(desc);
    co_await std::move(task);
}

QCoro::Task<> WebRtcBin::setRemoteDescription(SdpType type, std::string sdp) {
    GstWebRTCSessionDescription* desc = makeDescription(type, sdp);
    auto task = _call("set-remote-description", desc);
    gst_webrtc_session_description_free(desc);
    co_await std::move(task);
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

}  // namespace webrtc
