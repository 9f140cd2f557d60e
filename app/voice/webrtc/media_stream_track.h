#pragma once
// One captured audio track: its media is a small bin ending in raw 48 kHz mono audio, which a sending transport
// links into its pipeline. Disabling a track sends silence; stopping it releases the device for good.

#include "voice/webrtc/gst_runtime.h"

#include <QString>

namespace webrtc {

class MediaStreamTrack {
public:
    // Takes the bin, which must have one always-present "src" pad, and a "volume" element named "gate".
    MediaStreamTrack(QString kind, QString label, GstElement* bin);
    ~MediaStreamTrack();
    MediaStreamTrack(const MediaStreamTrack&) = delete;
    MediaStreamTrack& operator=(const MediaStreamTrack&) = delete;

    const QString& id() const { return _id; }
    const QString& kind() const { return _kind; }
    // The device's name, for display.
    const QString& label() const { return _label; }

    bool enabled() const { return _enabled; }
    void setEnabled(bool on);
    bool ended() const { return _ended; }
    // Ends the capture and releases the device; the track cannot be restarted.
    void stop();

    // The media bin, for the sending transport to add to its pipeline. Stays owned by the track as well.
    GstElement* element() const { return _bin.get(); }

    // Tracks that are capturing and not yet stopped, process-wide: a released microphone is visible here.
    static int liveCount();

private:
    QString _id;
    QString _kind;
    QString _label;
    GstRef<GstElement> _bin;
    GstElement* _gate = nullptr;  // owned by _bin
    bool _enabled = true;
    bool _ended = false;
};

}  // namespace webrtc
