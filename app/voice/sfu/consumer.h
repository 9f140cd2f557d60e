#pragma once
// A remote producer being received; the engine plays its audio by itself.

#include "core/json.h"

#include <QString>

namespace sfu {

struct Consumer {
    QString id;
    QString producerId;
    QString kind;
    QString peerId;
    Json rtpParameters;
};

}  // namespace sfu
