#include "voice/webrtc/media_stream_track.h"

#include <QUuid>

#include <atomic>

namespace webrtc {

namespace {
std::atomic<int> live{0};
}

MediaStreamTrack::MediaStreamTrack(QString kind, QString label, GstElement* bin)
    : id_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      kind_(std::move(kind)),
      label_(std::move(label)),
      bin_(GST_ELEMENT(gst_object_ref_sink(bin))) {
    if (GstElement* gate = gst_bin_get_by_name(GST_BIN(bin_.get()), "gate")) {
        gate_ = gate;
        gst_object_unref(gate);  // the bin keeps it
    }
    ++live;
}

MediaStreamTrack::~MediaStreamTrack() {
    stop();
}

void MediaStreamTrack::setEnabled(bool on) {
    enabled_ = on;
    if (gate_ && !ended_) g_object_set(gate_, "mute", on ? FALSE : TRUE, nullptr);
}

void MediaStreamTrack::stop() {
    if (ended_) return;
    ended_ = true;
    --live;
    if (gate_) g_object_set(gate_, "mute", TRUE, nullptr);
    // Inside a sending pipeline the capture thread may be parked downstream (webrtcbin holds media until its
    // session is negotiated); flushing the track's sender releases it, else stopping would wait for it forever.
    if (GST_OBJECT_PARENT(bin_.get())) {
        GstRef<GstPad> src(gst_element_get_static_pad(bin_.get(), "src"));
        GstRef<GstPad> peer(src ? gst_pad_get_peer(src.get()) : nullptr);
        if (peer) gst_pad_send_event(peer.get(), gst_event_new_flush_start());
    }
    // Locked, so that a pipeline the bin has joined does not start it again; NULL closes the device.
    gst_element_set_locked_state(bin_.get(), TRUE);
    gst_element_set_state(bin_.get(), GST_STATE_NULL);
}

int MediaStreamTrack::liveCount() {
    return live.load();
}

}  // namespace webrtc
