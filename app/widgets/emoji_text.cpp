#include "widgets/emoji_text.h"

#include "theme/font_library.h"

namespace emoji_text {

bool isEmojiCodePoint(char32_t c) {
    return (c >= 0x1F000 && c <= 0x1FAFF) ||  // pictographs, emoticons, transport, symbols, flags
           (c >= 0x2600 && c <= 0x27BF) ||    // miscellaneous symbols and dingbats
           (c >= 0x2300 && c <= 0x23FF) ||    // technical (watch, hourglass)
           (c >= 0x2B00 && c <= 0x2BFF) ||    // arrows and stars
           c == 0x200D || c == 0xFE0F || c == 0x20E3 || c == 0x00A9 || c == 0x00AE || c == 0x203C || c == 0x2049 ||
           c == 0x2122 || c == 0x2139 || (c >= 0xE0020 && c <= 0xE007F);  // tag sequences
}

bool isEmojiOnly(const QString& text) {
    bool any = false;
    for (char32_t c : text.toUcs4()) {
        if (c == u' ') continue;
        if (!isEmojiCodePoint(c)) return false;
        if (c != 0x200D && c != 0xFE0F) any = true;
    }
    return any;
}

bool ensureEmojiFallback() {
    static const bool available = [] {
        if (!font_library::ensureFamily(font_library::emojiFamily())) return false;
        for (const QString& family : font_library::textFamilies()) {
            QStringList substitutes = QFont::substitutes(family);  // kept in lower case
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

}  // namespace emoji_text

EmojiLabel::EmojiLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setText(text);
}

void EmojiLabel::setText(const QString& text) {
    QLabel::setText(text);
    _refreshFont();
}

void EmojiLabel::_refreshFont() {
    QFont f = font();
    if (emoji_text::ensureEmojiFallback() && emoji_text::isEmojiOnly(text())) {
        f.setFamilies({font_library::emojiFamily()});
    } else {
        // Back to the inherited family, so a theme font change still reaches the label.
        f.setResolveMask(f.resolveMask() & ~(QFont::FamilyResolved | QFont::FamiliesResolved));
    }
    setFont(f);
}
