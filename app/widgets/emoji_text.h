#pragma once
// Emoji in colour: text made only of emoji is drawn in "Noto Color Emoji" alone; in mixed text the text font stays
// and its missing glyphs (the emoji) come from the emoji font, which every bundled text family lists as its first
// substitute. A text font may draw some emoji itself, as plain symbols (the heart of U+2764, say, in a system-wide
// family): the runs that ask for emoji presentation (a variation selector U+FE0F, a keycap, a sequence, or a symbol
// that is an emoji by default) are handed to the emoji font explicitly where a text is laid out.

#include <QFont>
#include <QLabel>
#include <QString>
#include <QTextLayout>

#include <utility>
#include <vector>

class QLineEdit;
class QPainter;

namespace emoji_text {

// True when `text` holds at least one emoji and nothing but emoji (with their joiners, variation selectors,
// skin-tone modifiers and spaces).
bool isEmojiOnly(const QString& text);
// True for a code point that starts or continues an emoji sequence.
bool isEmojiCodePoint(char32_t c);
// Registers the emoji font and makes it the first substitute of the text families; false when it is unavailable.
bool ensureEmojiFallback();
// The font for `text`: the emoji family alone for emoji-only text, else `base` as it is.
QFont fontFor(const QString& text, const QFont& base);
// The runs of `text` (start and length in UTF-16 units, in order) that ask for emoji presentation.
std::vector<std::pair<int, int>> presentationRuns(const QString& text);
// Formats that draw those runs in the emoji font, for a QTextLayout of `text`; empty when there are none.
QList<QTextLayout::FormatRange> presentationFormats(const QString& text);
// One line of `text` in `font` with its emoji runs in colour: its width, and drawing it in `rect`.
qreal lineWidth(const QString& text, const QFont& font);
void drawLine(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text, const QFont& font);
// Keeps the emoji runs of what `edit` shows in colour while its text changes.
void colourEmojiIn(QLineEdit* edit);

}  // namespace emoji_text

// A label that follows the rule above for the text it shows, and otherwise inherits its font.
class EmojiLabel : public QLabel {
    Q_OBJECT
public:
    explicit EmojiLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);

private:
    void _refreshFont();
};
