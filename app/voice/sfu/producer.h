#pragma once
// A track being sent to the forwarding unit, known there under `id`.

#include "core/json.h"
#include "voice/webrtc/media_stream_track.h"

#include <QString>

#include <memory>

namespace sfu {

struct Producer {
    QString id;
    QString kind;
    QString source;
    Json rtpParameters;
    std::shared_ptr<webrtc::MediaStreamTrack> track;
};

}  // namespace sfu
