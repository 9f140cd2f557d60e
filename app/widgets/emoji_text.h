#pragma once
// Emoji in colour: text made only of emoji is drawn in "Noto Color Emoji" alone; in mixed text the text font stays
// and its missing glyphs (the emoji) come from the emoji font, which every bundled text family lists as its first
// substitute.

#include <QFont>
#include <QLabel>
#include <QString>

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
