/*
 * Parses and writes JSON with nlohmann, keeping an integer literal too large for 64 bits as its
 * digits in a binary value with a private subtype, and reads typed fields from objects. parse
 * drives DomBuilder through nlohmann's SAX parser; dump uses nlohmann's writer unless such digits
 * are present. The require and opt readers treat null like an absent key and report each mismatch
 * as a JsonError naming the key, the expected type and the found one.
 */
#include "core/json.h"

#include <limits>

namespace json {
namespace {

// Binary values with this subtype hold big-integer digits; binary values without it stay ordinary
// binary.
constexpr std::uint64_t kBigIntSubtype = 0xB1;

// Arrays and objects nested deeper than this are refused: every walk over a value (copying, writing, the
// big-integer check) is recursive, so a deep enough text from outside would overflow the stack.
constexpr std::size_t kMaxDepth = 512;

// Builds the tree like nlohmann's own DOM parser, except that an integer literal too large for 64 bits (which
// nlohmann would turn into a lossy double) is kept as its digits.
class DomBuilder {
public:
    explicit DomBuilder(Json& root) : _root(root) {}

    bool null() { return _put(Json(nullptr)); }
    bool boolean(bool v) { return _put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return _put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return _put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string& text) {
        // nlohmann reports an integer literal past 64 bits as a float; its text has no '.', 'e' or
        // 'E', so the digits are kept: 18446744073709551616 becomes a big integer, while 1.5e3
        // stays a double.
        if (text.find_first_of(".eE") == std::string::npos) return _put(bigInteger(text));
        return _put(Json(v));
    }
    bool string(std::string& v) { return _put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return _put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return _open(Json::object()); }
    bool key(std::string& k) {
        // The key is held until the next value arrives; _insert reads it only when the parent is
        // an object.
        _pendingKey = std::move(k);
        return true;
    }
    bool end_object() { return _close(); }
    bool start_array(std::size_t) { return _open(Json::array()); }
    bool end_array() { return _close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // Throwing ends the parse with nlohmann's position and message; a JsonError is not an
        // nlohmann exception, so parse's catch lets it through unchanged.
        throw JsonError(std::string("malformed JSON: ") + ex.what());
    }

private:
    Json* _insert(Json&& v) {
        // Returns where the value landed so _open can push it. Only open ancestors sit on the
        // stack, so a push_back that moves the parent's elements invalidates no held pointer:
        // earlier siblings are already closed.
        if (_stack.empty()) {
            _root = std::move(v);
            return &_root;
        }
        Json& parent = *_stack.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        // A duplicate key overwrites the earlier value, so the last one wins.
        Json& slot = parent[_pendingKey];
        slot = std::move(v);
        return &slot;
    }
    bool _put(Json&& v) {
        _insert(std::move(v));
        return true;
    }
    bool _open(Json&& container) {
        // The stack holds the open containers, so 512 nested levels pass and the 513th opening
        // bracket throws.
        if (_stack.size() >= kMaxDepth)
            throw JsonError("malformed JSON: nested deeper than " + std::to_string(kMaxDepth) + " levels");
        _stack.push_back(_insert(std::move(container)));
        return true;
    }
    bool _close() {
        _stack.pop_back();
        return true;
    }

    Json& _root;
    std::vector<Json*> _stack;
    std::string _pendingKey;
};

bool containsBigInt(const Json& v) {
    // Decides whether dump may use nlohmann's writer; iterating an object visits its values.
    if (isBigInteger(v)) return true;
    if (v.is_structured()) {
        for (const Json& child : v)
            if (containsBigInt(child)) return true;
    }
    return false;
}

void writeWithBigInts(const Json& v, std::string& out) {
    // Mirrors nlohmann's compact output: keys are escaped by dumping them as JSON strings, and
    // big-integer digits go out bare, unquoted.
    if (isBigInteger(v)) {
        out += *integerDigits(v);
    } else if (v.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ',';
            first = false;
            out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::strict);
            out += ':';
            writeWithBigInts(it.value(), out);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const Json& child : v) {
            if (!first) out += ',';
            first = false;
            writeWithBigInts(child, out);
        }
        out += ']';
    } else {
        out += v.dump(-1, ' ', false, Json::error_handler_t::strict);
    }
}

}  // namespace

Json parse(QByteArrayView text) {
    Json root;
    DomBuilder builder(root);
    const char* begin = text.data();
    const char* end = begin + text.size();
    try {
        // The strict flag makes text after the first value an error; empty text fails too, as a
        // JsonError.
        Json::sax_parse(begin, end, &builder, nlohmann::detail::input_format_t::json, true);
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(std::string("malformed JSON: ") + e.what());
    }
    return root;
}

std::string dump(const Json& value) {
    try {
        // The strict handler throws on invalid UTF-8 in a string, which the catch turns into a
        // JsonError.
        if (!containsBigInt(value)) return value.dump(-1, ' ', false, Json::error_handler_t::strict);
        std::string out;
        writeWithBigInts(value, out);
        return out;
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(std::string("cannot write JSON: ") + e.what());
    }
}

QByteArray serialize(const Json& value) {
    std::string text = dump(value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

Json bigInteger(std::string_view digits) {
    // The digits are stored byte for byte, unchecked; integerDigits gives them back as written.
    return Json::binary(std::vector<std::uint8_t>(digits.begin(), digits.end()), kBigIntSubtype);
}

bool isBigInteger(const Json& value) {
    return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kBigIntSubtype;
}

std::optional<std::string> integerDigits(const Json& value) {
    // An ordinary integer dumps as its decimal text, so -42 gives "-42", the same form as stored
    // big-integer digits.
    if (value.is_number_integer()) return value.dump();
    if (isBigInteger(value)) {
        const auto& bytes = value.get_binary();
        return std::string(bytes.begin(), bytes.end());
    }
    return std::nullopt;
}

const char* typeName(const Json& value) {
    // Big integers are named "integer" so messages never say binary.
    if (isBigInteger(value)) return "integer";
    if (value.is_number_integer()) return "integer";
    if (value.is_number_float()) return "real";
    return value.type_name();
}

void typeError(std::string_view key, std::string_view expected, const Json& got) {
    // For key "id", expected "text" and the value 5 the message reads: type error: "id" must be
    // text, got integer.
    throw JsonError("type error: \"" + std::string(key) + "\" must be " + std::string(expected) + ", got " +
                    typeName(got));
}

const Json& requireObject(const Json& value, std::string_view what) {
    if (!value.is_object()) typeError(what, "object", value);
    return value;
}

const Json* find(const Json& obj, std::string_view key) {
    // A null value counts as absent and gives nullptr; an obj that is not an object throws instead
    // of reading as absent.
    if (!obj.is_object()) typeError(key, "a key of an object", obj);
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<QString> stringIfPresent(const Json& value, std::string_view key) {
    // Unlike optString this never throws: a non-object, a missing key or a non-text value all give
    // none.
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return toQString(it->get<std::string>());
}

namespace {
const Json& required(const Json& obj, std::string_view key, std::string_view expected) {
    const Json* v = find(obj, key);
    // An absent or null key is reported as got null.
    if (!v) typeError(key, expected, Json(nullptr));
    return *v;
}

std::int64_t asInt(const Json& v, std::string_view key) {
    if (v.is_number_integer()) {
        // An unsigned value above the int64 maximum, such as 9223372036854775808, is refused
        // rather than wrapped to a negative.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            typeError(key, "a 64-bit integer", v);
        return v.get<std::int64_t>();
    }
    if (isBigInteger(v)) typeError(key, "a 64-bit integer", v);
    // typeError always throws, so control never reaches the end of the function.
    typeError(key, "integer", v);
}
}  // namespace

QString requireString(const Json& obj, std::string_view key) {
    const Json& v = required(obj, key, "text");
    if (!v.is_string()) typeError(key, "text", v);
    return toQString(v.get_ref<const std::string&>());
}

std::optional<QString> optString(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) typeError(key, "text", *v);
    return toQString(v->get_ref<const std::string&>());
}

std::int64_t requireInt(const Json& obj, std::string_view key) {
    return asInt(required(obj, key, "integer"), key);
}

std::optional<std::int64_t> optInt(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    if (!v) return std::nullopt;
    return asInt(*v, key);
}

bool requireBool(const Json& obj, std::string_view key) {
    const Json& v = required(obj, key, "boolean");
    if (!v.is_boolean()) typeError(key, "boolean", v);
    return v.get<bool>();
}

std::optional<bool> optBool(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) typeError(key, "boolean", *v);
    return v->get<bool>();
}

const Json& requireObjectAt(const Json& obj, std::string_view key) {
    const Json& v = required(obj, key, "object");
    if (!v.is_object()) typeError(key, "object", v);
    return v;
}

const Json* optObjectAt(const Json& obj, std::string_view key) {
    // Absent and null both give nullptr; only a present non-object throws.
    const Json* v = find(obj, key);
    if (v && !v->is_object()) typeError(key, "object", *v);
    return v;
}

const Json& requireArray(const Json& obj, std::string_view key) {
    const Json& v = required(obj, key, "list");
    if (!v.is_array()) typeError(key, "list", v);
    return v;
}

const Json* optArray(const Json& obj, std::string_view key) {
    const Json* v = find(obj, key);
    if (v && !v->is_array()) typeError(key, "list", *v);
    return v;
}

}  // namespace json
