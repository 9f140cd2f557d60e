#pragma once
// The project's JSON layer over nlohmann::ordered_json: objects keep their key order, integers and reals stay
// distinct (12.0 is a real, written back with its fraction), and integers too large for 64 bits are kept exactly as
// their digits. The strict readers fail with a JsonError that names the key.

#include "core/errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Json = nlohmann::ordered_json;

namespace json {

// Parses JSON text. Fails with JsonError on malformed text or ill-formed UTF-8.
Json parse(QByteArrayView text);
// Compact JSON text (UTF-8). Big integers are written as their digits.
QByteArray serialize(const Json& value);
std::string dump(const Json& value);

// An integer literal that fits neither int64 nor uint64 is held as a tagged binary value with its digits.
Json bigInteger(std::string_view digits);
bool isBigInteger(const Json& value);
// Digits of any integer value (int64, uint64 or big); none for anything else.
std::optional<std::string> integerDigits(const Json& value);

inline QString toQString(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline std::string toStd(const QString& s) {
    return s.toStdString();
}
inline Json str(const QString& s) {
    return Json(s.toStdString());
}
// A text that may be absent: JSON null for none.
inline Json strOrNull(const std::optional<QString>& s) {
    return s ? Json(s->toStdString()) : Json(nullptr);
}

// Type name of a value, for error messages.
const char* typeName(const Json& value);

[[noreturn]] void typeError(std::string_view key, std::string_view expected, const Json& got);

// The strict readers. `obj` must be an object; a required key that is absent, null or mistyped fails; an optional
// key fails only when present, not null and mistyped.
const Json& requireObject(const Json& value, std::string_view what = "value");
QString requireString(const Json& obj, std::string_view key);
std::optional<QString> optString(const Json& obj, std::string_view key);
std::int64_t requireInt(const Json& obj, std::string_view key);
std::optional<std::int64_t> optInt(const Json& obj, std::string_view key);
bool requireBool(const Json& obj, std::string_view key);
std::optional<bool> optBool(const Json& obj, std::string_view key);
const Json& requireObjectAt(const Json& obj, std::string_view key);
const Json* optObjectAt(const Json& obj, std::string_view key);
const Json& requireArray(const Json& obj, std::string_view key);
const Json* optArray(const Json& obj, std::string_view key);
// The value at `key`, or nullptr when absent or null.
const Json* find(const Json& obj, std::string_view key);
// The text at `key` when `value` is an object holding a string there, none otherwise: for bodies read leniently,
// such as an error reply's optional reason.
std::optional<QString> stringIfPresent(const Json& value, std::string_view key);

// Reads an optional list of objects with `read`; absent or null gives an empty list; any element that is not an
// object, or that `read` rejects, fails the whole list.
template <class T, class Reader>
std::vector<T> optObjectList(const Json& obj, std::string_view key, Reader read) {
    std::vector<T> out;
    const Json* arr = optArray(obj, key);
    if (!arr) return out;
    out.reserve(arr->size());
    for (const Json& element : *arr) {
        if (!element.is_object()) typeError(key, "list of objects", element);
        out.push_back(read(element));
    }
    return out;
}

// Reads a whole reply that must be a list of objects.
template <class T, class Reader>
std::vector<T> objectList(const Json& arr, Reader read) {
    if (!arr.is_array()) typeError("list", "list", arr);
    std::vector<T> out;
    out.reserve(arr.size());
    for (const Json& element : arr) {
        if (!element.is_object()) typeError("list", "list of objects", element);
        out.push_back(read(element));
    }
    return out;
}

}  // namespace json
