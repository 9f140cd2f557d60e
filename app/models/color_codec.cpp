#include "models/color_codec.h"

std::int32_t colorToDbInt(const QColor& color) {
    const std::uint32_t argb = color.rgba();
    return argb > 0x7FFFFFFFu ? std::int32_t(std::int64_t(argb) - (std::int64_t(1) << 32)) : std::int32_t(argb);
}

QColor dbIntToColor(std::int64_t value) {
    // Two's complement makes "add 2^32 when negative, keep the low 32 bits" one mask.
    return QColor::fromRgba(QRgb(std::uint64_t(value) & 0xFFFFFFFFu));
}

QColor dbIntToShownColor(std::int64_t value) {
    QColor color = dbIntToColor(value);
    if (color.alpha() == 0) color.setAlpha(255);
    return color;
}
