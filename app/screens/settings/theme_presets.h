#pragma once
// The fixed choices of the personalization page: the free and the premium gradient themes, the accent swatches, the
// fonts and the ranges of the three sliders.

#include "theme/theme_tokens.h"

#include <QStringList>

#include <array>
#include <vector>

namespace theme_presets {

const std::vector<ThemeTokens>& freeGradients();
const std::vector<ThemeTokens>& premiumGradients();

inline constexpr std::array<Argb, 8> kAccentSwatches{0xFF5865F2, 0xFFEB459E, 0xFF57F287, 0xFFFEE75C,
                                                     0xFFED4245, 0xFF00C2FF, 0xFFFF7A00, 0xFF9B59B6};

const QStringList& fonts();

struct Range {
    double min, max;
};
inline constexpr Range kCornerRadius{0.0, 24.0};
inline constexpr Range kMessageDensity{0.7, 1.4};
inline constexpr Range kWallpaperOpacity{0.05, 0.6};

}  // namespace theme_presets
