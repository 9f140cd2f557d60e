/*
 * Reads an ApiError's code and reason from its JSON body.
 */
#include "core/api_types.h"

namespace {
QString textAt(const Json& body, const char* key) {
    if (!body.is_object()) return {};
    auto it = body.find(key);
    // A missing, non-string or non-object value gives empty text.
    return it != body.end() && it->is_string() ? json::toQString(it->get<std::string>()) : QString();
}
}  // namespace

QString ApiError::code() const {
    return textAt(body, "error");
}
QString ApiError::reason() const {
    return textAt(body, "reason");
}
