#pragma once
// A media stream: a labelled set of tracks. Streams are shared between their owner and the transports that send
// them, so they are handed around as shared pointers.

#include "voice/webrtc/media_stream_track.h"

#include <QString>

#include <memory>
#include <vector>

namespace webrtc {

class MediaStream {
public:
    explicit MediaStream(QString id) : id_(std::move(id)) {}

    const QString& id() const { return id_; }
    void addTrack(std::shared_ptr<MediaStreamTrack> track) { tracks_.push_back(std::move(track)); }
    const std::vector<std::shared_ptr<MediaStreamTrack>>& getTracks() const { return tracks_; }
    std::vector<std::shared_ptr<MediaStreamTrack>> getAudioTracks() const;

private:
    QString id_;
    std::vector<std::shared_ptr<MediaStreamTrack>> tracks_;
};

}  // namespace webrtc
