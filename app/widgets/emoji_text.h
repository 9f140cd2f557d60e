#pragma once
// Emoji in colour: text made only of emoji is drawn in "Noto Color Emoji" alone; mixed text keeps the text font and
// falls back to the emoji font for the emoji runs.

#include <QFont>
#include <QLabel>
#include <QString>

namespace emoji_text {

// True when `text` holds at least one emoji and nothing but emoji (with their joiners, variation selectors,
// skin-tone modifiers and spaces).
bool isEmojiOnly(const QString& text);
// True for a code point that starts or continues an emoji sequence.
bool isEmojiCodePoint(char32_t c);
// `base` with the emoji family after its own families (mixed text), or the emoji family alone (emoji-only text).
QFont fontFor(const QString& text, const QFont& base);

}  // namespace emoji_text

// A label whose font follows the rule above for the text it shows.
class EmojiLabel : public QLabel {
    Q_OBJECT
public:
    explicit EmojiLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshFont();
    bool updating_ = false;
};
