#pragma once
// The fixed colours: the few that keep their value whatever the theme (presence, danger, the call buttons, the
// update-required screen). Every other colour comes from the theme tokens (app_palette.h turns them into the
// application's QPalette). Screens take these by name; a colour literal outside this file and the theme is a fault.

#include <QColor>

namespace fixed_palette {

// Presence, on avatars, the presence dot and the status menu.
inline constexpr QRgb online = 0xFF57F287;
inline constexpr QRgb idle = 0xFFFEE75C;
inline constexpr QRgb doNotDisturb = 0xFFED4245;
inline constexpr QRgb offline = 0xFF80848E;

// Error lines and everything that destroys or ends something: sign-out, "Disable", kick, revoke, decline, hang-up,
// the danger zone and the muted badge of a call tile.
inline constexpr QRgb danger = 0xFFF44336;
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

// The update-required screen, drawn before any theme is loaded.
inline constexpr QRgb updateBackground = 0xFF0B0B0D;
inline constexpr QRgb updateAccent = 0xFFE8384F;
inline constexpr QRgb updateBody = 0xFFAEAEB4;

}  // namespace fixed_palette
