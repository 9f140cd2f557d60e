/*
 * Chooses how emoji are drawn. Text made only of emoji gets the emoji family as its whole font.
 * Other text keeps its font, and only the runs asking for emoji presentation are formatted in the
 * emoji family. Each path first calls ensureEmojiFallback and leaves the font alone when it fails.
 * presentationRuns is the scan shared by the one-line layout helpers and the line edit hook, while
 * EmojiLabel uses only the emoji-only test.
 */
#include "widgets/emoji_text.h"

#include "theme/font_library.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTextCharFormat>

namespace emoji_text {

// A range test only: the joiner, selector, keycap and tag code points count too, so whole
// sequences pass.
bool isEmojiCodePoint(char32_t c) {
    return (c >= 0x1F000 && c <= 0x1FAFF) ||  // pictographs, emoticons, transport, symbols, flags
           (c >= 0x2600 && c <= 0x27BF) ||    // miscellaneous symbols and dingbats
           (c >= 0x2300 && c <= 0x23FF) ||    // technical (watch, hourglass)
           (c >= 0x2B00 && c <= 0x2BFF) ||    // arrows and stars
           c == 0x200D || c == 0xFE0F || c == 0x20E3 || c == 0x00A9 || c == 0x00AE || c == 0x203C || c == 0x2049 ||
           c == 0x2122 || c == 0x2139 || (c >= 0xE0020 && c <= 0xE007F);  // tag sequences
}

// Surrogate pairs become one code point, and an unpaired surrogate matches no range, so the result
// is false. "👍 👍" gives true. Empty text, spaces only or a lone ZWJ give false, since spaces, ZWJ
// and U+FE0F never set any.
bool isEmojiOnly(const QString& text) {
    bool any = false;
    // Code point by code point, without a copy of the text: a long text ends the search at its first letter.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (c == u' ') continue;
        if (!isEmojiCodePoint(c)) return false;
        if (c != 0x200D && c != 0xFE0F) any = true;
    }
    return any;
}

bool ensureEmojiFallback() {
    // Runs once per process, so a failed registration is cached and not tried again.
    static const bool available = [] {
        if (!font_library::ensureFamily(font_library::emojiFamily())) return false;
        for (const QString& family : font_library::textFamilies()) {
            QStringList substitutes = QFont::substitutes(family);  // kept in lower case
            // Dropping any earlier emoji entry before prepending keeps it from appearing twice;
            // the family's substitute list is then replaced whole.
            substitutes.removeIf(
                [](const QString& f) { return f.compare(font_library::emojiFamily(), Qt::CaseInsensitive) == 0; });
            substitutes.prepend(font_library::emojiFamily());
            QFont::removeSubstitutions(family);
            QFont::insertSubstitutions(family, substitutes);
        }
        return true;
    }();
    return available;
}

QFont fontFor(const QString& text, const QFont& base) {
    QFont font = base;
    if (!ensureEmojiFallback()) return font;
    if (isEmojiOnly(text)) font.setFamilies({font_library::emojiFamily()});
    return font;
}

namespace {

// Symbols of the first plane that are emoji by default (drawn as emoji without a variation selector).
bool emojiByDefault(char32_t c) {
    // Past the first plane the range test decides; below it only the listed symbols count.
    if (c >= 0x1F000) return isEmojiCodePoint(c);
    static const std::pair<char32_t, char32_t> ranges[] = {
        {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615},
        {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE},
        {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
        {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C},
        {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
        {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}};
    for (const auto& [from, to] : ranges)
        if (c >= from && c <= to) return true;
    return false;
}

// What may follow an emoji's first code point inside its cluster.
bool continuesCluster(char32_t c) {
    return c == 0xFE0F || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

}  // namespace

std::vector<std::pair<int, int>> presentationRuns(const QString& text) {
    std::vector<std::pair<int, int>> runs;
    const qsizetype n = text.size();
    auto codePointAt = [&](qsizetype i, int* width) -> char32_t {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            *width = 2;
            return QChar::surrogateToUcs4(c, text.at(i + 1));
        }
        *width = 1;
        return c.unicode();
    };
    // For "a❤️b", U+2764 is not emoji by default, but the U+FE0F after it sets the flag, giving
    // the run (1, 2).
    for (qsizetype i = 0; i < n;) {
        int width = 0;
        const char32_t base = codePointAt(i, &width);
        const qsizetype start = i;
        qsizetype end = i + width;
        bool emoji = emojiByDefault(base);
        // The cluster: modifiers, and further code points joined by U+200D.
        while (end < n) {
            int w = 0;
            const char32_t next = codePointAt(end, &w);
            if (continuesCluster(next)) {
                if (next == 0xFE0F || next == 0x20E3) emoji = true;
                end += w;
            } else if (next == 0x200D && end + 1 < n) {
                // A ZWJ is taken only with the emoji code point after it. Otherwise it ends the
                // cluster and is scanned next as a base of its own.
                int joinedWidth = 0;
                const char32_t joined = codePointAt(end + 1, &joinedWidth);
                if (!isEmojiCodePoint(joined)) break;
                end += 1 + joinedWidth;
            } else {
                break;
            }
        }
        // A lone U+FE0F or ZWJ never starts a run. A cluster starting where the last run ends
        // extends it, so "😀😀" gives the single run (0, 4).
        if (emoji && base != 0xFE0F && base != 0x200D) {
            if (!runs.empty() && runs.back().first + runs.back().second == int(start))
                runs.back().second += int(end - start);
            else
                runs.emplace_back(int(start), int(end - start));
        }
        i = end;
    }
    return runs;
}

QList<QTextLayout::FormatRange> presentationFormats(const QString& text) {
    QList<QTextLayout::FormatRange> formats;
    const auto runs = presentationRuns(text);
    // Runs are computed first, so text without emoji never registers the font.
    if (runs.empty() || !ensureEmojiFallback()) return formats;
    QTextCharFormat emoji;
    emoji.setFontFamilies(QStringList{font_library::emojiFamily()});
    for (const auto& [start, length] : runs) formats.append({start, length, emoji});
    return formats;
}

namespace {

// Text, font and formats are all set before beginLayout so they apply to the one line; the huge
// width keeps it from wrapping.
void layOutLine(QTextLayout& layout, const QString& text, const QFont& font) {
    layout.setText(text);
    layout.setFont(fontFor(text, font));
    layout.setFormats(presentationFormats(text));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(1e6);
    layout.endLayout();
}

}  // namespace

qreal lineWidth(const QString& text, const QFont& font) {
    QTextLayout layout;
    layOutLine(layout, text, font);
    return layout.lineCount() ? layout.lineAt(0).naturalTextWidth() : 0;
}

void drawLine(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text, const QFont& font) {
    QTextLayout layout;
    layOutLine(layout, text, font);
    if (!layout.lineCount()) return;
    const QTextLine line = layout.lineAt(0);
    QPointF at = rect.topLeft();
    // A rect 100 wide and text 40 wide start 30 in for AlignHCenter and 60 in for AlignRight; with
    // no flag the line sits at the top left.
    if (alignment & Qt::AlignHCenter) at.rx() += (rect.width() - line.naturalTextWidth()) / 2;
    if (alignment & Qt::AlignRight) at.rx() += rect.width() - line.naturalTextWidth();
    if (alignment & Qt::AlignVCenter) at.ry() += (rect.height() - line.height()) / 2;
    layout.draw(&painter, at);
}

// On every textChanged, an event with no commit string carries one format per run; with the cursor
// at 5, a run at 2 gets start -3. No runs send an empty list, which clears earlier formats, and
// nothing applies before the first change.
void colourEmojiIn(QLineEdit* edit) {
    // A line edit takes formats only the way an input method hands them over: relative to the cursor, with
    // nothing committed, so the text, its undo steps and its signals stay as they are.
    auto apply = [edit] {
        QList<QInputMethodEvent::Attribute> attributes;
        const auto runs = presentationRuns(edit->displayText());
        if (!runs.empty() && ensureEmojiFallback()) {
            QTextCharFormat emoji;
            emoji.setFontFamilies(QStringList{font_library::emojiFamily()});
            for (const auto& [start, length] : runs)
                attributes.append(QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat,
                                                               start - edit->cursorPosition(), length, emoji));
        }
        QInputMethodEvent event(QString(), attributes);
        QCoreApplication::sendEvent(edit, &event);
    };
    QObject::connect(edit, &QLineEdit::textChanged, edit, apply);
}

}  // namespace emoji_text

EmojiLabel::EmojiLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setText(text);
}

// QLabel::setText is not virtual, so the font follows the text only when it is set through an
// EmojiLabel, as the constructor does.
void EmojiLabel::setText(const QString& text) {
    QLabel::setText(text);
    _refreshFont();
}

void EmojiLabel::_refreshFont() {
    QFont f = font();
    // The else branch also runs when the emoji font is unavailable, and it is how a label that was
    // emoji-only gets its inherited family back.
    if (emoji_text::ensureEmojiFallback() && emoji_text::isEmojiOnly(text())) {
        f.setFamilies({font_library::emojiFamily()});
    } else {
        // Back to the inherited family, so a theme font change still reaches the label.
        f.setResolveMask(f.resolveMask() & ~(QFont::FamilyResolved | QFont::FamiliesResolved));
    }
    setFont(f);
}
