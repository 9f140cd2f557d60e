#include "models/role_color.h"

#include "models/color_codec.h"

namespace role_color {

QColor shown(std::int64_t value) {
    QColor c = dbIntToColor(value);
    if (c.alpha() == 0) c.setAlpha(255);
    return c;
}

QColor listDot(std::int64_t value) { return value == 0 ? QColor::fromRgba(kListFallback) : shown(value); }

QColor editorStart(std::int64_t value) { return value == 0 ? QColor::fromRgba(kEditorFallback) : shown(value); }

}  // namespace role_color
