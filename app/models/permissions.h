#pragma once
// A role's permission bit field: an integer of unbounded size, held exactly. The service sends it as decimal digits
// (a number or a text), and a role saved back keeps every bit it was read with.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class Permissions {
public:
    Permissions() = default;
    Permissions(std::uint64_t value);  // NOLINT: a plain number reads as its permissions

    // An integer of any size in decimal digits with an optional sign; none for anything else (spaces included).
    static std::optional<Permissions> fromDecimal(const QString& text);

    // The decimal form, "-" first when negative; "0" for none.
    QString toDecimal() const;
    std::string str() const { return toDecimal().toStdString(); }

    bool isZero() const { return _limbs.empty(); }
    bool isNegative() const { return _negative; }
    // Bit `bit` of the magnitude.
    bool test(unsigned bit) const;
    void set(unsigned bit, bool on = true);

    // Bitwise on the magnitudes; the sign of the left side is kept.
    Permissions operator|(const Permissions& other) const;
    Permissions operator&(const Permissions& other) const;
    bool operator==(const Permissions& other) const = default;

private:
    void _trim();

    std::vector<std::uint32_t> _limbs;  // magnitude, least significant first, no leading zero limbs
    bool _negative = false;
};
