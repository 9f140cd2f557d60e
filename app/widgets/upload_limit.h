#pragma once
// The largest file the client uploads (server icons, profile pictures): the same 8 MiB that the image loader
// accepts for one picture, so nothing is uploaded that the client would refuse to show.

#include <QtGlobal>

namespace upload_limit {

inline constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
inline constexpr qint64 kMaxMebibytes = kMaxBytes / (1024 * 1024);

inline bool tooLarge(qint64 size) {
    return size > kMaxBytes;
}

}  // namespace upload_limit
