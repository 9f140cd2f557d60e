#pragma once
// Draws one message row of the chat list and answers where its parts are, for the pointer: the reply line, the
// author's avatar, name and time, the text with its edited, pending and not-sent marks, and the reaction chips.
// Own messages in the bubble style sit on the right in accent bubbles without avatar, name or time.
// Heights are cached per message and width; the list drops an entry when its row changes.

#include "theme/theme_tokens.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

class AppState;
class ChatMessage;
class MessageListModel;
class QTextLayout;
class ThemeProvider;

namespace chat_rows {
// The author's name colour: the stored name colour of the record that AppState has for the user, else none.
std::optional<QColor> _nameColorFor(const AppState& state, const QString& userId);
// The author as a row names them: the shown name of the record, else the first 8 characters of the id.
QString authorName(const AppState& state, const QString& userId);
// `base` at a pixel size, weight and slant of the chat's type scale.
inline QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal, bool italic = false) {
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}
}  // namespace chat_rows

class MessageRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kInset = 16;
    static constexpr int kAvatar = 32;
    static constexpr int kAvatarGap = 10;
    static constexpr int kBubbleEndGap = 8;
    static constexpr int kReplyLineMax = 300;
    static constexpr int kChipGap = 4;
    static constexpr int kSpinner = 10;

    MessageRowDelegate(AppState& state, const MessageListModel& model, QObject* parent = nullptr);

    // Takes the colours, corner radius, density and bubble style of `tokens`, with `base` as the body font.
    void setStyle(const ThemeTokens& tokens, const QFont& base);
    // Texts of the markers in the active language.
    void setTexts(const QString& edited, const QString& notSent);
    // The width rows are laid out for (the list's viewport).
    void setRowWidth(int width);
    // Space above the first row and below the last; it scrolls with the rows.
    void setEndSpace(int pixels);
    int rowWidth() const { return width_; }
    void forget(const QString& messageId) { heights_.remove(messageId); }
    void forgetAll() { heights_.clear(); }

    // Where a row's parts are, in the row's own coordinates (0, 0 at its top left).
    struct Geometry {
        int height = 0;
        bool bubble = false;     // own message in the bubble style
        int contentTop = 0;
        QRect avatar;            // empty when the row shows none
        QRect replyLine;
        QRect name, time;        // empty without a header
        QRect box;               // the bubble, or the text block without bubbles
        QRect text;
        QRect edited, spinner, notSent;
        std::vector<std::pair<QString, QRect>> chips;  // emoji and its pill
    };
    Geometry geometry(int row, QTextLayout* body = nullptr) const;
    // What lies under `pos` (row coordinates): the author (avatar or name) or a reaction chip.
    struct Hit {
        enum Kind { None, Author, Chip } kind = None;
        QString emoji;
    };
    Hit hitTest(int row, QPoint pos) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Angle of the pending spinners, advanced by the list while a pending row is shown.
    void setSpinnerPhase(int degrees) { spinnerPhase_ = degrees; }

private:
    QColor bodyTextColor(bool bubble, bool own) const;
    void paintAvatar(QPainter* p, const QRect& r, const QString& authorId, bool own, const QPalette& palette) const;

    AppState& state_;
    const MessageListModel& model_;
    ThemeTokens tokens_;
    QColor accent_, background0_, background3_, textPrimary_, textMuted_;
    QFont body_, name_, small_, tiny_, chip_;
    int smallLine_ = 0, tinyLine_ = 0, nameLine_ = 0, chipHeight_ = 0;
    QString editedText_, notSentText_;
    int width_ = 600;
    int spinnerPhase_ = 0;
    int endSpace_ = 8;
    struct Cached {
        int width;
        int height;
        bool first, last;
    };
    mutable QHash<QString, Cached> heights_;
};
