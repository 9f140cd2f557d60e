/*
 * Maps a stored role colour integer to the colour drawn, using a fixed fallback for 0 in the list
 * and the editor.
 */
#include "models/role_color.h"

#include "models/color_codec.h"

namespace role_color {

QColor shown(std::int64_t value) {
    return dbIntToShownColor(value);
}

QColor listDot(std::int64_t value) {
    return value == 0 ? QColor::fromRgba(kListFallback) : shown(value);
}

QColor editorStart(std::int64_t value) {
    return value == 0 ? QColor::fromRgba(kEditorFallback) : shown(value);
}

}  // namespace role_color
