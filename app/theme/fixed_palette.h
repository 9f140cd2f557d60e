#pragma once
// The fixed colours: the few that keep their value whatever the theme (presence, the count badges, the call buttons,
// the update-required screen). Every other colour comes from the theme: the tokens, and the colours the theme
// provider derives from them (error, on-accent, on-error, edge). Screens take these by name; a colour literal outside
// this file and the theme is a fault.

#include "theme/theme_tokens.h"

#include <QColor>

namespace fixed_palette {

// Presence, on avatars, the presence dot and the status menu.
inline constexpr QRgb online = 0xFF57F287;
inline constexpr QRgb idle = 0xFFFEE75C;
inline constexpr QRgb doNotDisturb = 0xFFED4245;
inline constexpr QRgb offline = 0xFF80848E;

// The unread count badges of the rail and the top bar.
inline constexpr QRgb unreadBadge = 0xFFF23F43;

// Two-factor switched on.
inline constexpr QRgb success = 0xFF4CAF50;
// Accepting a friend request.
inline constexpr QRgb accept = 0xFF43A047;
// Answering a call: the 700 shade of the green accent palette.
inline constexpr QRgb answer = 0xFF00C853;
// Calling someone from a person row: the green accent palette's 200 shade.
inline constexpr QRgb call = 0xFF69F0AE;

// Stars and badges of the premium strip and the badge editor.
inline constexpr QRgb gold = 0xFFFFD700;
// The outline of an empty colour swatch.
inline constexpr QRgb neutralGrey = 0xFF9E9E9E;

// White that stays white on whatever lies under it: the text of an own message bubble on the accent, the sign-in
// button's spinner, the camera glyph of a new server's icon, the rail's unread dot, the digits and border of a count
// badge, the check of a theme tile, the ring of a chosen swatch, the glyphs and labels of the call buttons and the
// muted badge of a call tile.
inline constexpr QRgb white = 0xFFFFFFFF;

// The update-required screen, drawn before any theme is loaded.
inline constexpr QRgb updateBackground = 0xFF0B0B0D;
inline constexpr QRgb updateAccent = 0xFFE8384F;
inline constexpr QRgb updateBody = 0xFFAEAEB4;

}  // namespace fixed_palette
