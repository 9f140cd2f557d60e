#include "crypto/blob_text.h"

#include "core/errors.h"
#include "core/json.h"

namespace {

// A JSON string as json::serialize writes it: quote, backslash and control characters escaped, the rest as is.
void appendQuoted(QString& out, const QString& text) {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    out += u'"';
    qsizetype plainFrom = 0;
    const qsizetype n = text.size();
    const QChar* data = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\') continue;
        out.append(data + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
            case u'"':
                out += u"\\\"";
                break;
            case u'\\':
                out += u"\\\\";
                break;
            case u'\b':
                out += u"\\b";
                break;
            case u'\f':
                out += u"\\f";
                break;
            case u'\n':
                out += u"\\n";
                break;
            case u'\r':
                out += u"\\r";
                break;
            case u'\t':
                out += u"\\t";
                break;
            default:
                out += u"\\u00";
                out += QChar(kHex[c >> 4]);
                out += QChar(kHex[c & 0xF]);
        }
    }
    out.append(data + plainFrom, n - plainFrom);
    out += u'"';
}

}  // namespace

// The blob's text, the same as json::serialize gives for the map as a JSON object, written straight from the map:
// the session blob of a large fan-out is rewritten after every batch, and going through a JSON value first cost
// more than the protocol work itself.
QString blob_text::serialize(const Map& map) {
    qsizetype size = 2;
    for (const auto& [k, v] : map) size += k.size() + v.size() + 6;
    QString out;
    out.reserve(size);
    out += u'{';
    bool first = true;
    for (const auto& [k, v] : map) {
        if (!first) out += u',';
        first = false;
        appendQuoted(out, k);
        out += u':';
        appendQuoted(out, v);
    }
    out += u'}';
    return out;
}

blob_text::Map blob_text::decode(const QString& key, const QString& text) {
    Json j;
    try {
        j = json::parse(text.toUtf8());
    } catch (const JsonError&) {
        throw StorageError(key + ": not JSON");
    }
    if (!j.is_object()) throw StorageError(key + ": not a JSON object");
    Map map;
    for (const auto& [k, v] : j.items()) {
        if (!v.is_string()) throw StorageError(key + ": a value is not a text");
        map[QString::fromStdString(k)] = QString::fromStdString(v.get<std::string>());
    }
    return map;
}
