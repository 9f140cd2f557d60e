/*
 * Picks a stream's audio tracks, those of kind exactly "audio", in the order they were added.
 */
#include "voice/webrtc/media_stream.h"

namespace webrtc {

std::vector<std::shared_ptr<MediaStreamTrack>> MediaStream::getAudioTracks() const {
    std::vector<std::shared_ptr<MediaStreamTrack>> out;
    for (const auto& t : _tracks)
        if (t->kind() == QLatin1String("audio")) out.push_back(t);
    // Empty when the stream has no audio tracks.
    return out;
}

}  // namespace webrtc
