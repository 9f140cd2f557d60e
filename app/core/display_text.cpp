#include "core/display_text.h"

#include <QTextBoundaryFinder>

#include <QHash>

namespace display {

namespace {

constexpr char16_t kEllipsis = u'\u2026';
constexpr char16_t kFirstStrongIsolate = u'\u2068';
constexpr char16_t kPopDirectionalIsolate = u'\u2069';
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kEmojiPresentation = 0xFE0F;
// Code units looked at per shown character: room for combining marks and dropped characters, but bounded.
constexpr int kUnitsPerChar = 8;

thread_local qint64 looked = 0;

// Letters that draw nothing: the Hangul fillers and the half-width filler.
bool isBlankFiller(char32_t c) {
    return c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0;
}

bool joinsEmoji(char32_t previous) {
    const auto category = QChar::category(previous);
    return previous == kEmojiPresentation || category == QChar::Symbol_Other || category == QChar::Symbol_Modifier;
}

// The prefix of `text` that can matter, cleaned: controls become spaces, invisible characters go.
QString cleaned(const QString& text, int maxChars) {
    const qsizetype units = std::min<qsizetype>(text.size(), qsizetype(maxChars) * kUnitsPerChar);
    looked += units;
    QString out;
    out.reserve(units);
    char32_t previous = 0;
    for (qsizetype i = 0; i < units;) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < units && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        i += width;
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph) {
            out.append(u' ');
            previous = u' ';
            continue;
        }
        if (category == QChar::Other_Format && !(c == kZeroWidthJoiner && joinsEmoji(previous))) continue;
        if (isBlankFiller(c) || QChar::isNonCharacter(c) || category == QChar::Other_Surrogate) continue;
        if (width == 2) {
            out.append(QChar::highSurrogate(c));
            out.append(QChar::lowSurrogate(c));
        } else {
            out.append(QChar(char16_t(c)));
        }
        previous = c;
    }
    return out;
}

// At most `maxChars` characters as the reader sees them (grapheme clusters), "…" when something was cut.
QString bounded(const QString& text, int maxChars, bool cutBefore) {
    looked += text.size();  // the boundary finder reads the whole text
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    while (count < maxChars) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0) return cutBefore ? text + kEllipsis : text;
        end = next;
        ++count;
    }
    if (end >= text.size() && !cutBefore) return text;
    return text.left(end) + kEllipsis;
}

bool holdsRightToLeft(const QString& text) {
    looked += text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const auto direction = QChar::direction(c);
        if (direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN) return true;
    }
    return false;
}

QString lineWith(const QString& text, int maxChars) {
    const qsizetype looked = qsizetype(maxChars) * kUnitsPerChar;
    // A value longer than what is looked at was cut even when the cleaned prefix happens to fit.
    return bounded(cleaned(text, maxChars), maxChars, text.size() > looked);
}

}  // namespace

QString line(const QString& text, int maxChars) {
    return lineWith(text, maxChars);
}

QString name(const QString& text) {
    const QString shown = lineWith(text, kMaxNameChars);
    if (!holdsRightToLeft(shown)) return shown;
    return kFirstStrongIsolate + shown + kPopDirectionalIsolate;
}

QString handle(const QString& username, const QString& tag) {
    return name(username) + u'#' + line(tag, 16);
}

std::vector<QString> namesInList(const std::vector<Person>& people) {
    std::vector<QString> shown;
    shown.reserve(people.size());
    QHash<QString, int> uses;
    for (const Person& p : people) {
        shown.push_back(name(p.name));
        ++uses[shown.back()];
    }
    for (std::size_t i = 0; i < people.size(); ++i) {
        if (uses[shown[i]] > 1) shown[i] += u'#' + line(people[i].tag, 16);
    }
    return shown;
}

qint64 unitsLooked() {
    return looked;
}

}  // namespace display
