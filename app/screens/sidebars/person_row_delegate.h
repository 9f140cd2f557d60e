#pragma once
// Draws the rows of the people lists of the side columns (direct messages, members): section headings and person
// rows with an avatar, a title, an optional status line and one trailing mark.

#include <QStyledItemDelegate>

#include <functional>

class ThemeProvider;

namespace person_row {

enum Role {
    KindRole = Qt::UserRole + 1,  // int(Kind)
    TitleRole,                    // QString; a heading's text for headings
    TitleColorRole,               // QColor; none: textPrimary
    TitleWeightRole,              // int, QFont::Weight
    SubtitleRole,                 // QString; invalid when there is no status line
    SelectedRole,                 // bool
    TrailingRole,                 // Trailing
    CountRole,                    // int, for Trailing::count
    EmojiRole,                    // QString, for Trailing::emoji
    UserIdRole,                   // QString
};

enum class Kind { heading, person };
enum class Trailing { none, ringing, count, dot, emoji };

}  // namespace person_row

class PersonRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Paints the avatar of a person row into `rect` (a circle of the row's avatar size).
    using AvatarPainter = std::function<void(QPainter*, const QRect&, const QModelIndex&)>;

    PersonRowDelegate(ThemeProvider& theme, AvatarPainter paintAvatar, QObject* parent = nullptr);

    static constexpr int kHeadingHeight = 32;
    static constexpr int kRowHeight = 44;
    static constexpr int kAvatarRadius = 14;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void _paintTrailing(QPainter* painter, const QRect& row, const QModelIndex& index) const;

    ThemeProvider& _theme;
    AvatarPainter _paintAvatar;
};
