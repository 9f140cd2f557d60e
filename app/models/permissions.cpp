/*
 * Holds the permission number as a sign and a magnitude in 32-bit limbs, least significant first.
 * fromDecimal and toDecimal convert through groups in base 10^9, and test, set and the bitwise
 * operators work on the limbs directly. Every operation that could leave zero limbs at the top
 * calls _trim, so equal numbers have equal limbs and the defaulted == compares them correctly;
 * zero never carries a sign.
 */
#include "models/permissions.h"

#include <algorithm>

// Example: 2^32 + 5 gives the limbs [5, 1]; 0 gives no limbs.
Permissions::Permissions(std::uint64_t value) {
    while (value) {
        _limbs.push_back(std::uint32_t(value));
        value >>= 32;
    }
}

std::optional<Permissions> Permissions::fromDecimal(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // A lone sign has no digits, like an empty text, and is rejected.
    if (i == text.size()) return std::nullopt;
    Permissions p;
    // Nine digits at a time: value = value * 10^n + chunk, on 32-bit limbs with a 64-bit carry.
    auto push = [&p](std::uint32_t scale, std::uint32_t chunk) {
        std::uint64_t carry = chunk;
        for (std::uint32_t& limb : p._limbs) {
            const std::uint64_t v = std::uint64_t(limb) * scale + carry;
            limb = std::uint32_t(v);
            carry = v >> 32;
        }
        if (carry) p._limbs.push_back(std::uint32_t(carry));
    };
    std::uint32_t chunk = 0, scale = 1;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        // A chunk stays below 10^9, and 10^9 fits in 32 bits, so neither chunk nor scale
        // overflows.
        chunk = chunk * 10 + std::uint32_t(c - u'0');
        scale *= 10;
        // Example: "12345678901" pushes 123456789 with scale 10^9 after nine digits; the trailing
        // "01" is then pushed with scale 100, giving 123456789 * 100 + 1.
        if (scale == 1000000000u) {
            push(scale, chunk);
            chunk = 0;
            scale = 1;
        }
    }
    if (scale > 1) push(scale, chunk);
    p._trim();
    // "-0" and "-000" read as zero without a sign.
    p._negative = negative && !p.isZero();
    return p;
}

QString Permissions::toDecimal() const {
    if (isZero()) return QStringLiteral("0");
    std::vector<std::uint32_t> rest = _limbs;
    std::vector<std::uint32_t> groups;  // base 10^9, least significant first
    while (!rest.empty()) {
        std::uint64_t remainder = 0;
        // Each pass divides the whole magnitude by 10^9, from the top limb down; the remainder
        // becomes the next lowest group.
        for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
            const std::uint64_t v = (remainder << 32) | *it;
            *it = std::uint32_t(v / 1000000000u);
            remainder = v % 1000000000u;
        }
        groups.push_back(std::uint32_t(remainder));
        while (!rest.empty() && rest.back() == 0) rest.pop_back();
    }
    QString out = _negative ? QStringLiteral("-") : QString();
    // The top group is written as it is, and each lower one is padded to nine digits: groups [1,
    // 2], least significant first, print "2000000001".
    out += QString::number(groups.back());
    for (auto it = groups.rbegin() + 1; it != groups.rend(); ++it)
        out += QStringLiteral("%1").arg(*it, 9, 10, QLatin1Char('0'));
    return out;
}

bool Permissions::test(unsigned bit) const {
    const std::size_t limb = bit / 32;
    // Bits above the top limb read as 0.
    return limb < _limbs.size() && (_limbs[limb] >> (bit % 32)) & 1u;
}

void Permissions::set(unsigned bit, bool on) {
    const std::size_t limb = bit / 32;
    if (limb >= _limbs.size()) {
        // Clearing a bit above the top limb changes nothing, so no zero limbs are added.
        if (!on) return;
        _limbs.resize(limb + 1, 0);
    }
    const std::uint32_t mask = 1u << (bit % 32);
    _limbs[limb] = on ? (_limbs[limb] | mask) : (_limbs[limb] & ~mask);
    // Clearing the last set bit of the top limb leaves a zero limb, which is dropped here.
    _trim();
}

Permissions Permissions::operator|(const Permissions& other) const {
    Permissions r = *this;
    if (r._limbs.size() < other._limbs.size()) r._limbs.resize(other._limbs.size(), 0);
    for (std::size_t i = 0; i < other._limbs.size(); ++i) r._limbs[i] |= other._limbs[i];
    return r;
}

Permissions Permissions::operator&(const Permissions& other) const {
    Permissions r = *this;
    // The result is no longer than the shorter side, since higher limbs would AND with zero; _trim
    // then drops any zeros the AND left at the top.
    r._limbs.resize(std::min(r._limbs.size(), other._limbs.size()));
    for (std::size_t i = 0; i < r._limbs.size(); ++i) r._limbs[i] &= other._limbs[i];
    r._trim();
    return r;
}

void Permissions::_trim() {
    while (!_limbs.empty() && _limbs.back() == 0) _limbs.pop_back();
    // A zero magnitude loses its sign, so a negative zero is never kept.
    if (_limbs.empty()) _negative = false;
}
