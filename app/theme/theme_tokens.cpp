/*
 * Turns theme tokens into JSON and stored bytes and back, and compares two sets of tokens. Reading
 * fills a field only when its key is present, so a partial object keeps the defaults for the rest.
 * `decode` and `encode` wrap `fromJson` and `toJson`, which writes every field. `sameWidgetTheme`
 * decides when the provider must rebuild its held widget theme, and `copyWith` applies the
 * editor's optional changes to a copy.
 */
#include "theme/theme_tokens.h"

#include <cmath>
#include <string>
#include <string_view>
#include <tuple>

namespace {

// Any JSON integer gives the colour of its low 32 bits; integers beyond 64 bits arrive as their digits.
Argb readColour(const Json& value, std::string_view key) {
    if (value.is_number_unsigned()) return Argb(value.get<std::uint64_t>());
    if (value.is_number_integer()) return Argb(std::uint64_t(value.get<std::int64_t>()));
    if (const auto digits = json::isBigInteger(value) ? json::integerDigits(value) : std::nullopt) {
        std::string_view d(*digits);
        const bool negative = d.starts_with('-');
        if (negative) d.remove_prefix(1);
        std::uint32_t low = 0;  // arithmetic modulo 2^32
        for (char c : d) low = low * 10u + std::uint32_t(c - '0');
        // A minus sign wraps the low bits, so "-1" gives 0xFFFFFFFF, the same as the signed path
        // above.
        return negative ? Argb(0u - low) : Argb(low);
    }
    json::typeError(key, "integer colour", value);
}

const Json* present(const Json& object, std::string_view key) {
    return json::find(object, key);
}

std::optional<Argb> colourAt(const Json& object, std::string_view key) {
    const Json* v = present(object, key);
    if (!v) return std::nullopt;
    return readColour(*v, key);
}

std::optional<double> realAt(const Json& object, std::string_view key) {
    const Json* v = present(object, key);
    if (!v) return std::nullopt;
    // An integer too large for 64 bits is parsed from its digits by `std::stod`, so it becomes the
    // nearest double instead of failing.
    if (json::isBigInteger(*v)) return std::stod(*json::integerDigits(*v));
    if (!v->is_number()) json::typeError(key, "number", *v);
    return v->get<double>();
}

// Reals are kept as JSON floats so that 14.0 is written "14.0", never "14".
Json real(double v) {
    return Json(static_cast<Json::number_float_t>(v));
}

}  // namespace

ThemeTokens ThemeTokens::fromJson(const Json& object) {
    json::requireObject(object, "theme");
    ThemeTokens t;
    if (auto v = json::optString(object, "name")) t.name = *v;
    struct Slot {
        const char* key;
        Argb ThemeTokens::*field;
    };
    // Each key is paired with the member it fills; the loop below writes only the keys that are
    // present, so an absent colour keeps its default.
    static constexpr Slot colours[] = {
        {"accent", &ThemeTokens::accent},           {"background0", &ThemeTokens::background0},
        {"background1", &ThemeTokens::background1}, {"background2", &ThemeTokens::background2},
        {"background3", &ThemeTokens::background3}, {"textPrimary", &ThemeTokens::textPrimary},
        {"textMuted", &ThemeTokens::textMuted},
    };
    for (const Slot& s : colours)
        if (auto v = colourAt(object, s.key)) t.*s.field = *v;
    if (auto v = json::optString(object, "fontFamily")) t.fontFamily = *v;
    if (auto v = realAt(object, "cornerRadius")) t.cornerRadius = *v;
    if (auto v = realAt(object, "messageDensity")) t.messageDensity = *v;
    if (auto v = json::optBool(object, "bubbleStyle")) t.bubbleStyle = *v;
    // Unlike the fields around it, this is assigned whether or not the key is present, so the
    // default is not kept on purpose.
    t.wallpaperUrl = json::optString(object, "wallpaperUrl");
    if (auto v = realAt(object, "wallpaperOpacity")) t.wallpaperOpacity = *v;
    // Every element must read as an integer colour; one bad element makes the whole parse fail,
    // not just the list.
    if (const Json* list = json::optArray(object, "railGradient")) {
        std::vector<Argb> colours;
        colours.reserve(list->size());
        for (const Json& c : *list) colours.push_back(readColour(c, "railGradient"));
        t.railGradient = std::move(colours);
    }
    return t;
}

Json ThemeTokens::toJson() const {
    Json out = Json::object();
    out["name"] = json::str(name);
    out["accent"] = accent;
    out["background0"] = background0;
    out["background1"] = background1;
    out["background2"] = background2;
    out["background3"] = background3;
    out["textPrimary"] = textPrimary;
    out["textMuted"] = textMuted;
    out["fontFamily"] = json::str(fontFamily);
    out["cornerRadius"] = real(cornerRadius);
    out["messageDensity"] = real(messageDensity);
    out["bubbleStyle"] = bubbleStyle;
    out["wallpaperUrl"] = json::strOrNull(wallpaperUrl);
    out["wallpaperOpacity"] = real(wallpaperOpacity);
    // A missing gradient is written as null rather than omitted, so every key appears in the
    // output.
    if (railGradient) {
        Json list = Json::array();
        for (Argb c : *railGradient) list.push_back(c);
        out["railGradient"] = std::move(list);
    } else {
        out["railGradient"] = nullptr;
    }
    return out;
}

ThemeTokens ThemeTokens::decode(QByteArrayView text) {
    const Json doc = json::parse(text);
    // A top-level value that is not an object, such as an array or a number, is rejected before
    // any field is read.
    if (!doc.is_object()) json::typeError("theme", "object", doc);
    return fromJson(doc);
}

QByteArray ThemeTokens::encode() const {
    return json::serialize(toJson());
}

// Only these seven fields can change; the name, the other colours and the rail gradient always
// stay as they are in this copy.
ThemeTokens ThemeTokens::copyWith(const Changes& c) const {
    ThemeTokens t = *this;
    if (c.accent) t.accent = *c.accent;
    if (c.bubbleStyle) t.bubbleStyle = *c.bubbleStyle;
    if (c.cornerRadius) t.cornerRadius = *c.cornerRadius;
    if (c.fontFamily) t.fontFamily = *c.fontFamily;
    if (c.messageDensity) t.messageDensity = *c.messageDensity;
    if (c.wallpaperOpacity) t.wallpaperOpacity = *c.wallpaperOpacity;
    if (c.wallpaperUrl) t.wallpaperUrl = *c.wallpaperUrl;
    return t;
}

// The four chat-only fields are copied from `other`, so the equality test that follows depends
// only on the remaining fields.
bool ThemeTokens::sameOutsideChat(const ThemeTokens& other) const {
    ThemeTokens chatAsOther = *this;
    chatAsOther.messageDensity = other.messageDensity;
    chatAsOther.bubbleStyle = other.bubbleStyle;
    chatAsOther.wallpaperUrl = other.wallpaperUrl;
    chatAsOther.wallpaperOpacity = other.wallpaperOpacity;
    return chatAsOther == other;
}

// The corner radius is compared after rounding, so 13.6 and 14.4 both give 14 and keep the held
// theme. `std::lround` rounds 14.5 to 15. Density, bubble style and wallpaper are not compared at
// all.
bool ThemeTokens::sameWidgetTheme(const ThemeTokens& other) const {
    const auto inputs = [](const ThemeTokens& t) {
        return std::tuple(t.accent, t.background0, t.background1, t.background2, t.background3, t.textPrimary,
                          t.textMuted, std::lround(t.cornerRadius), t.fontFamily);
    };
    return inputs(*this) == inputs(other);
}

// Keeps the default-constructed colours and changes only the name and the radius.
ThemeTokens ThemeTokens::darkPreset() {
    ThemeTokens t;
    t.name = QStringLiteral("QALMORA Dark");
    t.cornerRadius = 14.0;
    return t;
}

ThemeTokens ThemeTokens::lightPreset() {
    ThemeTokens t;
    t.name = QStringLiteral("QALMORA Light");
    t.accent = 0xFFD62839;
    t.background0 = 0xFFE7E7EA;
    t.background1 = 0xFFF3F3F5;
    t.background2 = 0xFFFFFFFF;
    t.background3 = 0xFFF6F6F8;
    t.textPrimary = 0xFF0E0E10;
    t.textMuted = 0xFF5B5B63;
    t.cornerRadius = 14.0;
    return t;
}
