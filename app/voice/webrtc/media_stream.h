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
    explicit MediaStream(QString id) : _id(std::move(id)) {}

    const QString& id() const { return _id; }
    void addTrack(std::shared_ptr<MediaStreamTrack> track) { _tracks.push_back(std::move(track)); }
    const std::vector<std::shared_ptr<MediaStreamTrack>>& getTracks() const { return _tracks; }
    std::vector<std::shared_ptr<MediaStreamTrack>> getAudioTracks() const;

private:
    QString _id;
    std::vector<std::shared_ptr<MediaStreamTrack>> _tracks;
};

}  // namespace webrtc
