#pragma once
// Profile, role and badge colours travel as signed 32-bit integers whose two's-complement bits are the colour's ARGB
// value. Colours are QColor here; a round trip through either function is exact on the 8-bit ARGB range.

#include <QColor>

#include <cstdint>

// The colour's ARGB as a signed 32-bit value (0xFF000000 becomes -2^24).
std::int32_t colorToDbInt(const QColor& color);
// Reads the low 32 bits as ARGB; negative values and their unsigned spelling give the same colour.
QColor dbIntToColor(std::int64_t value);
// The colour a name or role is drawn in: alpha 0 (a value written as plain RGB, such as a new role's default colour)
// is drawn opaque, since an invisible name helps nobody; other alphas are kept. The stored value is not changed.
QColor dbIntToShownColor(std::int64_t value);
