/*
 * Paints the rows of the person lists from model roles alone. A heading row is bold muted text; a
 * person row is a highlight, an avatar drawn by a caller-supplied painter, a title with an
 * optional subtitle, and a trailing mark. sizeHint and paint both branch on KindRole, so that one
 * role decides a row's height and layout. TrailingRole picks the mark in _paintTrailing and also
 * decides how much width paint reserves for it.
 */
#include "screens/sidebars/person_row_delegate.h"

#include "theme/fixed_palette.h"
#include "theme/theme_provider.h"
#include "widgets/emoji_text.h"
#include "widgets/material_icon.h"

#include <QPainter>
#include <QPainterPath>

using namespace person_row;

namespace {
constexpr int kRowPadding = 8;
constexpr int kPresenceDot = 8;
}  // namespace

PersonRowDelegate::PersonRowDelegate(ThemeProvider& theme, AvatarPainter paintAvatar, QObject* parent)
    : QStyledItemDelegate(parent), _theme(theme), _paintAvatar(std::move(paintAvatar)) {}

QSize PersonRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool heading = Kind(index.data(KindRole).toInt()) == Kind::heading;
    // The width follows the view; the height depends on the kind only.
    return {option.rect.width(), heading ? kHeadingHeight : kRowHeight};
}

void PersonRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ThemeTokens& t = _theme.tokens();
    // Each exit path restores the painter, including the early return of the heading branch.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QFont font = option.font;
    const QRect row = option.rect.adjusted(kRowPadding, 1, -kRowPadding, -1);

    if (Kind(index.data(KindRole).toInt()) == Kind::heading) {
        font.setBold(true);
        font.setPixelSize(12);
        painter->setFont(font);
        painter->setPen(QColor::fromRgba(t.textMuted));
        // The heading text sits bottom-left, 4 px in and 4 px above the row's bottom.
        painter->drawText(row.adjusted(4, 0, 0, -4), Qt::AlignLeft | Qt::AlignBottom, index.data(TitleRole).toString());
        painter->restore();
        return;
    }

    // Selection wins over hover; hover uses the same colour at half opacity.
    if (index.data(SelectedRole).toBool()) {
        QPainterPath shape;
        shape.addRoundedRect(row, t.cornerRadius, t.cornerRadius);
        painter->fillPath(shape, QColor::fromRgba(t.background3));
    } else if (option.state & QStyle::State_MouseOver) {
        QPainterPath shape;
        shape.addRoundedRect(row, t.cornerRadius, t.cornerRadius);
        QColor hover = QColor::fromRgba(t.background3);
        hover.setAlphaF(0.5);
        painter->fillPath(shape, hover);
    }

    const int d = 2 * kAvatarRadius;
    // The avatar is 6 px in from the row's left and vertically centred, 1 px low. Without a
    // painter the slot stays empty but the text keeps its offset.
    const QRect avatar(row.left() + 6, row.center().y() - kAvatarRadius + 1, d, d);
    if (_paintAvatar) _paintAvatar(painter, avatar, index);

    const int textLeft = avatar.right() + 11;
    // Room for the trailing mark only when the row has one: a name alone runs to the row's end.
    const int trailingWidth = Trailing(index.data(TrailingRole).toInt()) == Trailing::none ? 0 : 40;
    // Clamped at 0 so a narrow row never gets a negative width. For example, a right edge of 192,
    // a mark of 40 and a text start of 60 leave 92 px.
    const int textWidth = std::max(0, row.right() - trailingWidth - textLeft);
    const QVariant subtitle = index.data(SubtitleRole);

    QFont titleFont = font;
    titleFont.setPixelSize(14);
    // Models pass a QFont weight number, such as 600 or QFont::Bold.
    titleFont.setWeight(QFont::Weight(index.data(TitleWeightRole).toInt()));
    const QVariant titleColor = index.data(TitleColorRole);
    painter->setFont(titleFont);
    painter->setPen(titleColor.isValid() ? titleColor.value<QColor>() : QColor::fromRgba(t.textPrimary));
    const QFontMetrics titleMetrics(titleFont);
    const QString title = titleMetrics.elidedText(index.data(TitleRole).toString(), Qt::ElideRight, textWidth);
    // With a subtitle, the title fills the upper half, bottom-aligned, and the subtitle starts
    // just below the centre, top-aligned; without one, the title is centred in the whole row.
    if (subtitle.isValid()) {
        painter->drawText(QRect(textLeft, row.top() + 4, textWidth, row.height() / 2 - 2),
                          Qt::AlignLeft | Qt::AlignBottom, title);
        QFont subFont = font;
        subFont.setPixelSize(12);
        painter->setFont(subFont);
        painter->setPen(QColor::fromRgba(t.textMuted));
        const QString sub = QFontMetrics(subFont).elidedText(subtitle.toString(), Qt::ElideRight, textWidth);
        painter->drawText(QRect(textLeft, row.center().y() + 2, textWidth, row.height() / 2 - 4),
                          Qt::AlignLeft | Qt::AlignTop, sub);
    } else {
        painter->drawText(QRect(textLeft, row.top(), textWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    }

    _paintTrailing(painter, row, index);
    painter->restore();
}

void PersonRowDelegate::_paintTrailing(QPainter* painter, const QRect& row, const QModelIndex& index) const {
    const ThemeTokens& t = _theme.tokens();
    const QColor accent = QColor::fromRgba(t.accent);
    // Every mark is right-aligned 6 px inside the row and vertically centred.
    const int right = row.right() - 6;
    const int cy = row.center().y();
    switch (Trailing(index.data(TrailingRole).toInt())) {
        case Trailing::none:
            return;
        case Trailing::ringing: {
            // The pixmap is made at the device's pixel ratio so it stays sharp on high-density
            // screens.
            const QPixmap icon = MaterialIcon::pixmap(icons::call, argb(fixed_palette::call), 18,
                                                      painter->device()->devicePixelRatioF());
            painter->drawPixmap(QRect(right - 18, cy - 9, 18, 18), icon);
            return;
        }
        case Trailing::count: {
            const int count = index.data(CountRole).toInt();
            // Counts above 99 show as "99+"; 150, for example, shows "99+".
            const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
            QFont f = painter->font();
            f.setPixelSize(11);
            f.setBold(true);
            // The pill is at least 18 px wide, a circle, and otherwise the text width plus 10 px
            // of padding.
            const int w = std::max(18, QFontMetrics(f).horizontalAdvance(text) + 10);
            const QRectF pill(right - w, cy - 9, w, 18);
            painter->setPen(QPen(argb(fixed_palette::white), 1.5));
            painter->setBrush(accent);
            // A radius of 9, half the height, gives round ends.
            painter->drawRoundedRect(pill, 9, 9);
            painter->setFont(f);
            painter->setPen(ThemeProvider::textOn(accent));
            painter->drawText(pill, Qt::AlignCenter, text);
            return;
        }
        case Trailing::dot:
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            // An 8 px accent dot centred on the row's middle line.
            painter->drawEllipse(QRectF(right - kPresenceDot, cy - kPresenceDot / 2.0, kPresenceDot, kPresenceDot));
            return;
        case Trailing::emoji: {
            const QString emoji = index.data(EmojiRole).toString();
            QFont f = emoji_text::fontFor(emoji, painter->font());
            // The font is picked to fit the emoji, then fixed at 16 px and drawn right-aligned in
            // a 28 px box.
            f.setPixelSize(16);
            painter->setFont(f);
            painter->drawText(QRect(right - 28, row.top(), 28, row.height()), Qt::AlignRight | Qt::AlignVCenter, emoji);
            return;
        }
    }
}
