#pragma once
// The WebRTC engine's media side: opening the microphone by constraints, empty local streams, the loudspeaker
// route, the list of audio inputs, and where received audio goes. One engine serves the process; tests build
// their own with a generated tone in place of the microphone and a sink they can listen to.
//
// Set QALMORA_TEST_TONE_HZ to a frequency to make the process engine capture a sine tone instead of a device.

#include "core/json.h"
#include "voice/webrtc/media_stream.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace webrtc {

// What the "audio" member of the constraints asks for.
struct MicRequest {
    // The device that must be opened; none means the default input.
    std::optional<QString> exactDeviceId;
    // A device to prefer, falling back to the default when it is absent.
    std::optional<QString> idealDeviceId;
};

// Reads {"audio": true | {"deviceId": id | {"exact": id} | {"ideal": id}}, "video": false}. Fails with AppError when
// no audio is asked for or video is (this engine captures no video).
MicRequest parseConstraints(const Json& constraints);

struct AudioInput {
    // Stable across runs: the sound server's source name where there is one.
    QString deviceId;
    QString label;
};

class MediaEngine {
public:
    // A capture element (a GStreamer source giving raw audio) with the name of what it captures.
    struct Capture {
        GstElement* element = nullptr;
        QString label;
    };
    // Builds the capture for a request. Runs on a worker thread; fails with AppError when the request cannot be met.
    using SourceFactory = std::function<Capture(const MicRequest&)>;
    // Builds the element that plays the received audio of one peer; raw audio arrives at its sink pad.
    using SinkFactory = std::function<GstElement*(const QString& peerId)>;
    // Sees the decoded audio of one peer (48 kHz mono S16) before it is played. Called on streaming threads.
    using PcmTap = std::function<void(const QString& peerId, const std::int16_t* samples, std::size_t count)>;

    MediaEngine();
    static MediaEngine& shared();

    void setSourceFactory(SourceFactory factory);
    void setSinkFactory(SinkFactory factory);
    void setPcmTap(PcmTap tap);

    // Opens the microphone; the stream holds one audio track. Device discovery and opening run off the UI thread.
    QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(Json constraints);
    // A stream without tracks, only a label.
    std::shared_ptr<MediaStream> createLocalMediaStream(const QString& label);
    // On a desktop the output device is the system's choice, so this completes at once.
    QCoro::Task<> setSpeakerphoneOnPreferBluetooth();
    // The device class of microphones.
    static constexpr const char* kMicrophoneClass = "Audio/Source";
    // The audio inputs the device monitor sees; throws AppError when the monitor cannot start. Blocks while the
    // sound server answers: call it off the UI thread or through enumerateAudioInputs.
    static std::vector<AudioInput> audioInputs(const QString& deviceClass = QString::fromLatin1(kMicrophoneClass));
    QCoro::Task<std::vector<AudioInput>> enumerateAudioInputs(
        QString deviceClass = QString::fromLatin1(kMicrophoneClass));

    // For the receiving transport: a playout element for `peerId`, and the tap that sees its audio.
    GstElement* createPlayoutSink(const QString& peerId) const;
    void tap(const QString& peerId, const std::int16_t* samples, std::size_t count) const;
    bool hasTap() const;

    // The default source: the tone of QALMORA_TEST_TONE_HZ when set, else the device the request names.
    static Capture defaultSource(const MicRequest& request);
    static Capture toneSource(double hz);

private:
    mutable std::mutex _mutex;
    SourceFactory _sourceFactory;
    SinkFactory _sinkFactory;
    PcmTap _pcmTap;
};

}  // namespace webrtc
