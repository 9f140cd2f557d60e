/*
 * Makes outside text fit for one line on screen. cleaned keeps a bounded prefix, turns control and
 * line-break characters into spaces and drops invisible ones. bounded then cuts the result to a
 * count of grapheme clusters and adds an ellipsis. Names holding right-to-left characters are
 * wrapped in directional isolates, and namesInList adds a tag to each name whose look-alike key
 * matches another's. A thread-local counter adds up the code units each step reads, and
 * unitsLooked exposes it.
 */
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

// A running total per thread; cleaned, bounded and holdsRightToLeft each add the units they scan,
// and nothing in this file resets it.
thread_local qint64 looked = 0;

// Letters that draw nothing: the Hangul fillers and the half-width filler.
bool isBlankFiller(char32_t c) {
    return c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0;
}

// A joiner is kept only after an emoji presentation selector or a symbol character, where it can
// build an emoji sequence.
bool joinsEmoji(char32_t previous) {
    const auto category = QChar::category(previous);
    return previous == kEmojiPresentation || category == QChar::Symbol_Other || category == QChar::Symbol_Modifier;
}

// The prefix of `text` that can matter, cleaned: controls become spaces, invisible characters go.
QString cleaned(const QString& text, int maxChars) {
    // With maxChars 10, at most 80 code units are read, however long the text is.
    const qsizetype units = std::min<qsizetype>(text.size(), qsizetype(maxChars) * kUnitsPerChar);
    looked += units;
    QString out;
    out.reserve(units);
    char32_t previous = 0;
    for (qsizetype i = 0; i < units;) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        // A high surrogate whose partner is missing or lies past the window stays one unit; its
        // lone-surrogate category then drops it below.
        if (QChar::isHighSurrogate(c) && i + 1 < units && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        i += width;
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph) {
            out.append(u' ');
            // Recording the space means a joiner right after a control is not taken as part of an
            // emoji.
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
        // previous changes only for kept characters, so a dropped character between a symbol and a
        // joiner does not break their link.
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
        // Fewer than maxChars clusters means the whole text fits; it gets an ellipsis only when
        // the caller knows something was cut before cleaning.
        if (next < 0) return cutBefore ? text + kEllipsis : text;
        end = next;
        ++count;
    }
    // Exactly maxChars clusters that end the text were not cut: for "abc" with maxChars 3, end is
    // 3 and the text comes back whole.
    if (end >= text.size() && !cutBefore) return text;
    // Otherwise the first maxChars clusters are kept, so "abcd" with maxChars 3 gives "abc…".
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
        // Right-to-left letters, Arabic letters and Arabic numbers count; European digits and
        // neutral marks do not.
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
    // The isolate pair keeps a right-to-left name from reordering the text around it, such as the
    // '#' and tag that handle appends.
    if (!holdsRightToLeft(shown)) return shown;
    return kFirstStrongIsolate + shown + kPopDirectionalIsolate;
}

QString handle(const QString& username, const QString& tag) {
    return name(username) + u'#' + line(tag, 16);
}

QString lookAlikeKey(const QString& shown) {
    // Letters of other scripts that the usual text fonts draw like a Latin letter, and the Latin one.
    static const QHash<char16_t, char16_t> latin = [] {
        QHash<char16_t, char16_t> m;
        const char16_t pairs[][2] = {
            // Cyrillic
            {u'\u0430', u'a'},
            {u'\u0435', u'e'},
            {u'\u043E', u'o'},
            {u'\u0440', u'p'},
            {u'\u0441', u'c'},
            {u'\u0443', u'y'},
            {u'\u0445', u'x'},
            {u'\u0455', u's'},
            {u'\u0456', u'i'},
            {u'\u0458', u'j'},
            {u'\u04BB', u'h'},
            {u'\u0501', u'd'},
            {u'\u051B', u'q'},
            {u'\u051D', u'w'},
            {u'\u04CF', u'l'},
            {u'\u0410', u'A'},
            {u'\u0412', u'B'},
            {u'\u0415', u'E'},
            {u'\u041A', u'K'},
            {u'\u041C', u'M'},
            {u'\u041D', u'H'},
            {u'\u041E', u'O'},
            {u'\u0420', u'P'},
            {u'\u0421', u'C'},
            {u'\u0422', u'T'},
            {u'\u0425', u'X'},
            {u'\u0423', u'Y'},
            {u'\u0406', u'I'},
            {u'\u0408', u'J'},
            {u'\u0405', u'S'},
            {u'\u04C0', u'I'},
            // Greek
            {u'\u03BF', u'o'},
            {u'\u03BD', u'v'},
            {u'\u03C1', u'p'},
            {u'\u0391', u'A'},
            {u'\u0392', u'B'},
            {u'\u0395', u'E'},
            {u'\u0396', u'Z'},
            {u'\u0397', u'H'},
            {u'\u0399', u'I'},
            {u'\u039A', u'K'},
            {u'\u039C', u'M'},
            {u'\u039D', u'N'},
            {u'\u039F', u'O'},
            {u'\u03A1', u'P'},
            {u'\u03A4', u'T'},
            {u'\u03A5', u'Y'},
            {u'\u03A7', u'X'},
            {u'\u03B9', u'i'},
        };
        for (const auto& [from, to] : pairs) m.insert(from, to);
        return m;
    }();
    // NFKC first folds compatibility forms, such as full-width letters, to their plain letters
    // before the table lookup.
    QString key = shown.normalized(QString::NormalizationForm_KC);
    for (QChar& c : key) {
        // The table maps single UTF-16 units, so characters outside the basic plane pass through
        // unchanged.
        if (const auto it = latin.constFind(c.unicode()); it != latin.constEnd()) c = QChar(*it);
        // A capital I and a small l are one stroke in most sans-serif fonts.
        if (c == u'I') c = u'l';
    }
    return key;
}

std::vector<QString> namesInList(const std::vector<Person>& people) {
    std::vector<QString> shown;
    std::vector<QString> keys;
    shown.reserve(people.size());
    keys.reserve(people.size());
    QHash<QString, int> uses;
    for (const Person& p : people) {
        shown.push_back(name(p.name));
        keys.push_back(lookAlikeKey(shown.back()));
        ++uses[keys.back()];
    }
    for (std::size_t i = 0; i < people.size(); ++i) {
        // Names collide when their look-alike keys match, and every name in a collision gets its
        // tag; a key used once leaves its name untagged.
        if (uses[keys[i]] > 1) shown[i] += u'#' + line(people[i].tag, 16);
    }
    return shown;
}

qint64 unitsLooked() {
    return looked;
}

}  // namespace display
