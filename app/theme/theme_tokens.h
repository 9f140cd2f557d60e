#pragma once
// The user's theme as one immutable value with a JSON form (the preference "active_theme" and the account's theme on
// the service). Colours are 32-bit ARGB; in JSON they are unsigned integers with alpha in the top byte.

#include "core/json.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

using Argb = std::uint32_t;

inline QColor argb(Argb c) {
    return QColor::fromRgba(c);
}
// A colour as a style sheet takes it, alpha first (#AARRGGBB): the one form every rule here is written with.
inline QString hexArgb(const QColor& c) {
    return c.name(QColor::HexArgb);
}

struct ThemeTokens {
    QString name = QStringLiteral("Custom");
    Argb accent = 0xFFE8384F;
    Argb background0 = 0xFF0B0B0D;
    Argb background1 = 0xFF141417;
    Argb background2 = 0xFF19191D;
    Argb background3 = 0xFF212126;
    Argb textPrimary = 0xFFF5F5F7;
    Argb textMuted = 0xFF8B8B93;
    QString fontFamily = QStringLiteral("Inter");
    double cornerRadius = 8.0;
    double messageDensity = 1.0;
    bool bubbleStyle = true;
    std::optional<QString> wallpaperUrl;
    double wallpaperOpacity = 0.15;
    std::optional<std::vector<Argb>> railGradient;

    // Absent and null keys take the defaults above; a value of the wrong kind fails the whole read (JsonError).
    static ThemeTokens fromJson(const Json& object);
    // All 15 keys in field order; reals keep their fraction, none-values are written as null.
    Json toJson() const;
    // `fromJson` of JSON text that must hold an object.
    static ThemeTokens decode(QByteArrayView text);
    QByteArray encode() const;

    // Only these fields can be replaced; a none argument keeps the field, so nothing can be cleared this way.
    struct Changes {
        std::optional<Argb> accent = std::nullopt;
        std::optional<bool> bubbleStyle = std::nullopt;
        std::optional<double> cornerRadius = std::nullopt;
        std::optional<QString> fontFamily = std::nullopt;
        std::optional<double> messageDensity = std::nullopt;
        std::optional<double> wallpaperOpacity = std::nullopt;
        std::optional<QString> wallpaperUrl = std::nullopt;
    };
    ThemeTokens copyWith(const Changes& changes) const;

    static ThemeTokens darkPreset();
    static ThemeTokens lightPreset();

    bool operator==(const ThemeTokens&) const = default;
    // Equal but for the chat's own settings: its rows' density and bubble style and its wallpaper. Only the chat view
    // reads those, so every other screen leaves a step of their sliders alone.
    bool sameOutsideChat(const ThemeTokens& other) const;
    // Equal in all the widget theme is made of (`ThemeProvider::materialThemeFor`): the colours, the corner radius in
    // whole pixels and the font family.
    bool sameWidgetTheme(const ThemeTokens& other) const;
};
