#pragma once
// How a role's colour integer is shown. The service stores colours as signed 32-bit ARGB; a role created without an
// alpha byte (such as 0x0099AABB) would draw invisible, so a colour whose alpha is 0 is shown opaque. What is shown
// never changes what is stored: the editor sends the integer back unchanged unless the owner picks a new colour.

#include <QColor>

#include <cstdint>

namespace role_color {

// The dot in the role list for a role whose colour is 0.
inline constexpr QRgb kListFallback = 0xFF99AAB5;
// The editor's starting colour for a role whose colour is 0.
inline constexpr QRgb kEditorFallback = 0xFF99AABB;

// `value` as ARGB through its low 32 bits, with alpha 255 where its alpha is 0.
QColor shown(std::int64_t value);
// The list dot: kListFallback for 0, else shown(value).
QColor listDot(std::int64_t value);
// The editor's starting colour: kEditorFallback for 0, else shown(value).
QColor editorStart(std::int64_t value);

}  // namespace role_color
