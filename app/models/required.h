#pragma once
// A by-name constructor argument that has no default: a designated initialiser that leaves it out does not compile.
// Optional values wrapped in it must still be given, if only as std::nullopt.

#include <concepts>
#include <utility>

template <class T>
class Required {
public:
    template <class U>
    requires std::constructible_from<T, U&&> Required(U&& value)
        : _value(std::forward<U>(value)) {}  // NOLINT(google-explicit-constructor)

    T take() && { return std::move(_value); }

private:
    T _value;
};
