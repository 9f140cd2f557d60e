/*
 * Defines the gradient themes as two static lists and the font list. Each is built on first call
 * and returned by reference, so callers share one copy. Every theme goes through gradient(), which
 * fills the colour fields from its arguments. Every preset then gets the same font, corner radius,
 * density, bubble style and wallpaper settings.
 */
#include "screens/settings/theme_presets.h"

namespace {

// After the name come ARGB values in order: the accent, four background levels, the primary and
// muted text colours, and the two ends of the rail gradient, which are stored as a two-element
// list.
ThemeTokens gradient(const char* name, Argb accent, Argb b0, Argb b1, Argb b2, Argb b3, Argb text, Argb muted,
                     Argb railFrom, Argb railTo) {
    ThemeTokens t;
    t.name = QString::fromLatin1(name);
    t.accent = accent;
    t.background0 = b0;
    t.background1 = b1;
    t.background2 = b2;
    t.background3 = b3;
    t.textPrimary = text;
    t.textMuted = muted;
    t.fontFamily = QStringLiteral("Inter");
    // 14.0 lies inside kCornerRadius (0–24) and density 1.0 lies inside kMessageDensity (0.7–1.4),
    // so the sliders can show a preset's values.
    t.cornerRadius = 14.0;
    t.messageDensity = 1.0;
    t.bubbleStyle = true;
    // No preset carries a wallpaper, yet each sets an opacity of 0.15, inside kWallpaperOpacity
    // (0.05–0.6).
    t.wallpaperUrl = std::nullopt;
    t.wallpaperOpacity = 0.15;
    t.railGradient = std::vector<Argb>{railFrom, railTo};
    return t;
}

}  // namespace

namespace theme_presets {

// The function-local static is built on the first call and lives for the rest of the program, so
// the returned reference stays valid.
const std::vector<ThemeTokens>& freeGradients() {
    static const std::vector<ThemeTokens> list{
        gradient("Midnight Aurora", 0xFF7C4DFF, 0xFF130B2E, 0xFF1B1140, 0xFF1F1547, 0xFF281C57, 0xFFEDE9FE, 0xFFA895D9,
                 0xFF2E0F5F, 0xFF0F3D5F),
        gradient("Sunset Ember", 0xFFFF6B35, 0xFF2B1418, 0xFF34191D, 0xFF3A1B1F, 0xFF43222A, 0xFFFFF1E6, 0xFFE0A98C,
                 0xFF7A1F3D, 0xFFFF7A18),
        gradient("Emerald Forest", 0xFF2ECC71, 0xFF0E211A, 0xFF122A20, 0xFF153025, 0xFF1B3B2D, 0xFFE7F7EE, 0xFF8FC9A8,
                 0xFF0B3D2E, 0xFF1F7A4D),
        gradient("Cyber Neon", 0xFF00E5FF, 0xFF0A0A14, 0xFF120E24, 0xFF15102B, 0xFF1C1536, 0xFFF1F0FF, 0xFF9C8FE0,
                 0xFFFF00C8, 0xFF00E5FF),
        gradient("Rose Gold", 0xFFE0708A, 0xFFFFF6F2, 0xFFFFEDE6, 0xFFFFFFFF, 0xFFFFF2EC, 0xFF3A2A2C, 0xFF9C7A78,
                 0xFFF6D5C0, 0xFFE8A0BF),
        gradient("Deep Ocean", 0xFF22D3EE, 0xFF031B2E, 0xFF06253C, 0xFF083049, 0xFF0B3B57, 0xFFE3F6FC, 0xFF7FB8CF,
                 0xFF012A4A, 0xFF01497C),
    };
    return list;
}

const std::vector<ThemeTokens>& premiumGradients() {
    static const std::vector<ThemeTokens> list{
        gradient("Solar Flare", 0xFFFFB800, 0xFF201400, 0xFF2B1B00, 0xFF321F00, 0xFF3D2700, 0xFFFFF3D6, 0xFFE0B667,
                 0xFF7A1E00, 0xFFFFC400),
        gradient("Amethyst Dream", 0xFFC084FC, 0xFF1A0B2E, 0xFF230F3D, 0xFF2A1248, 0xFF351758, 0xFFF3E8FF, 0xFFB794D4,
                 0xFF4C0F73, 0xFFE879F9),
        gradient("Toxic Waste", 0xFFADFF2F, 0xFF0A0F02, 0xFF101A03, 0xFF141F04, 0xFF1B2906, 0xFFE8FFC2, 0xFF9ACD32,
                 0xFF1B4D00, 0xFFB6FF00),
        gradient("Royal Velvet", 0xFFD4AF37, 0xFF160A2E, 0xFF1E0F3D, 0xFF23124A, 0xFF2C1859, 0xFFF5E9C9, 0xFFB19CD9,
                 0xFF2E0854, 0xFFD4AF37),
    };
    return list;
}

// The list holds the family names offered as fonts. "Inter", the first one, is also the family
// every gradient preset sets.
const QStringList& fonts() {
    static const QStringList list{QStringLiteral("Inter"), QStringLiteral("Roboto"), QStringLiteral("Poppins"),
                                  QStringLiteral("JetBrains Mono")};
    return list;
}

}  // namespace theme_presets
