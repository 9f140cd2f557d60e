#pragma once
// A thin adapter over one GStreamer webrtcbin in a pipeline of its own: session descriptions as awaitable
// operations, send-only Opus senders fed from a track's bin, and received pads handed to a callback. All calls are
// made on the UI thread; replies and state changes from GStreamer's threads are handed back to it. The pipeline is
// set playing on a worker thread (that waits for webrtcbin's own thread to start, which a loaded machine makes long);
// the operations wait for it.
//
// Its ICE agent refreshes consent (RFC 7675) for as long as the bin lives: a binding request on the selected pair
// every few seconds, which is what keeps a forwarding unit sending to it and accepting what it sends.

#include "core/async.h"
#include "voice/webrtc/gst_runtime.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace webrtc {

enum class SdpType { Offer, Answer };

class WebRtcBin {
public:
    // Called on a streaming thread for every received media pad, with the transceiver's mid. The callee links the pad
    // to elements it adds to `pipeline`; it must touch GStreamer objects only.
    using IncomingPad = std::function<void(GstElement* pipeline, GstPad* pad, const std::string& mid)>;

    // Called on a streaming thread with the SSRC of every RTP packet and RTCP sender report received, before the RTP
    // session sees it; a packet it refuses is dropped. The session binds a stream to a section when it first sees
    // the stream, and a stream it saw before its section was negotiated is never played as that section's: a
    // receiver that may get a stream before its section (a forwarding unit sends as soon as it has made the
    // consumer) refuses the SSRCs it has not negotiated yet.
    using AcceptRtp = std::function<bool(std::uint32_t ssrc)>;

    // `localAddresses` limits ICE gathering to those addresses; empty gathers on every interface.
    WebRtcBin(const std::string& name, const std::vector<std::string>& localAddresses, IncomingPad onIncoming = {},
              AcceptRtp acceptRtp = {});
    ~WebRtcBin();
    WebRtcBin(const WebRtcBin&) = delete;
    WebRtcBin& operator=(const WebRtcBin&) = delete;

    QCoro::Task<std::string> createOffer();
    QCoro::Task<std::string> createAnswer();
    QCoro::Task<> setLocalDescription(SdpType type, std::string sdp);
    QCoro::Task<> setRemoteDescription(SdpType type, std::string sdp);

    // Done once the pipeline is playing (or the bin was closed first).
    QCoro::Task<> started();

    // Adds `trackBin` (raw audio on its "src" pad) to the pipeline behind an Opus encoder and payloader with the
    // given payload type and SSRC, on a new send-only transceiver. Only once `started`.
    void addAudioSender(GstElement* trackBin, int payloadType, std::uint32_t ssrc);

    // "new", "checking", "connected", "completed", "failed", "disconnected" or "closed".
    std::string iceConnectionState() const;
    // The state of the DTLS transport the media runs on: "new", "closed", "failed", "connecting" or "connected"
    // ("new" before the first negotiation).
    std::string dtlsState() const;
    // Runs on the UI thread after the ICE connection state or the DTLS state changed (read them there); never after
    // `close`. A later handler replaces the earlier.
    void onStateChange(std::function<void()> handler);
    // Whether the ICE agent refreshes consent on the selected pair.
    bool refreshesConsent() const;

    // What GStreamer's threads reach of the state watch (opaque outside it).
    struct Watch;

    // Stops all media and fails the operations still waiting for GStreamer. Idempotent.
    void close();
    bool closed() const { return !_pipeline; }

private:
    struct Pending;
    // What the worker that starts the pipeline shares with `close`: a close waits for a start under way, and a start
    // that comes after a close does nothing.
    struct Start {
        std::mutex mutex;
        bool closed = false;
    };
    QCoro::Task<std::shared_ptr<GstStructure>> _call(const char* signal, gpointer argument);
    // Follows the state of every DTLS transport the negotiations so far have made.
    void _watchDtls();

    GstElement* _pipeline = nullptr;
    GstElement* _webrtc = nullptr;  // owned by the pipeline
    std::shared_ptr<Pending> _pending;
    std::shared_ptr<Watch> _watch;
    std::shared_ptr<Start> _start;
    Completer<> _playing;
};

}  // namespace webrtc
