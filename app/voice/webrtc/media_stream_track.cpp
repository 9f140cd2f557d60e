#include "voice/webrtc/media_stream_track.h"

#include <QUuid>

#include <atomic>

namespace webrtc {

namespace {
std::atomic<int> live{0};
}

MediaStreamTrack::MediaStreamTrack(QString kind, QString label, GstElement* bin)
    : _id(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      _kind(std::move(kind)),
      _label(std::move(label)),
      _bin(GST_ELEMENT(gst_object_ref_sink(bin))) {
    if (GstElement* gate = gst_bin_get_by_name(GST_BIN(_bin.get()), "gate")) {
        _gate = gate;
        gst_object_unref(gate);  // the bin keeps it
    }
    ++live;
}

MediaStreamTrack::~MediaStreamTrack() {
    stop();
}

void MediaStreamTrack::setEnabled(bool on) {
    _enabled = on;
    if (_gate && !_ended) g_object_set(_gate, "mute", on ? FALSE : TRUE, nullptr);
}

void MediaStreamTrack::stop() {
    if (_ended) return;
    _ended = true;
    --live;
    if (_gate) g_object_set(_gate, "mute", TRUE, nullptr);
    // Inside a sending pipeline the capture thread may be parked downstream (webrtcbin holds media until its
    // session is negotiated); flushing the track's sender releases it, else stopping would wait for it forever.
    if (GST_OBJECT_PARENT(_bin.get())) {
        GstRef<GstPad> src(gst_element_get_static_pad(_bin.get(), "src"));
        GstRef<GstPad> peer(src ? gst_pad_get_peer(src.get()) : nullptr);
        if (peer) gst_pad_send_event(peer.get(), gst_event_new_flush_start());
    }
    // Locked, so that a pipeline the bin has joined does not start it again; NULL closes the device.
    gst_element_set_locked_state(_bin.get(), TRUE);
    gst_element_set_state(_bin.get(), GST_STATE_NULL);
}

int MediaStreamTrack::liveCount() {
    return live.load();
}

}  // namespace webrtc
