#pragma once
// The few fixed colours of the settings pages (everything else comes from the theme) and the icon code points they
// draw that the shared icon list does not hold.

#include <QColor>

namespace settings_style {

inline const QColor kDanger{0xF4, 0x43, 0x36};   // sign-out, "Disable", error lines
inline const QColor kSuccess{0x4C, 0xAF, 0x50};  // two-factor switched on
inline const QColor kGold{0xFF, 0xD7, 0x00};     // the star of the premium strip

namespace icon {
inline constexpr char32_t chevronRight = 0xe5cc;
inline constexpr char32_t palette = 0xe40a;
inline constexpr char32_t shield = 0xe32a;         // "security"
inline constexpr char32_t shieldChecked = 0xe8e8;  // "verified_user"
inline constexpr char32_t shieldWarning = 0xf0dc;  // "privacy_tip"
inline constexpr char32_t language = 0xe894;
inline constexpr char32_t pin = 0xe899;  // "lock_outline"
inline constexpr char32_t copy = 0xe14d;
inline constexpr char32_t link = 0xe157;
inline constexpr char32_t star = 0xe838;
}  // namespace icon

}  // namespace settings_style
