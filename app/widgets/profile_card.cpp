/*
 * Builds every widget once in the constructor from the user record and the theme tokens. After
 * that it only sets two heading texts and paints. The avatar sits outside any layout at a fixed
 * position. An outer vertical layout reserves room for the banner and the avatar's ring, then
 * holds a column of sections that are added only when the record has data for them. paintEvent
 * clips to a rounded rectangle, fills it with the card colour and draws the banner gradient. It
 * then draws a circle in the card colour behind the avatar, and that circle forms the ring.
 */
#include "widgets/profile_card.h"

#include "core/display_text.h"
#include "l10n/l.h"
#include "models/color_codec.h"
#include "widgets/elided_label.h"
#include "widgets/emoji_text.h"
#include "widgets/flow_layout.h"
#include "widgets/plain_tool_tip.h"
#include "widgets/ui_helpers.h"
#include "widgets/user_avatar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Per-variant sizes in pixels: banner height, avatar radius, how far the avatar rises into the
// banner, how far the text block is pulled up, and the name's font size.
struct Metrics {
    int banner, radius, avatarLift, textLift, nameSize;
};
// Compact example: the avatar's top is at 60 - 24 + 4 = 40, and the outer layout reserves 60 - 24
// + 2 * (28 + 4) = 100 px above the column.
constexpr Metrics kCompact{60, 28, 24, 16, 18};
// Full example: the avatar's top is at 100 - 32 + 4 = 72, and the reserved space is 100 - 32 + 2 *
// (32 + 4) = 156 px.
constexpr Metrics kFull{100, 40, 32, 20, 22};
constexpr int kCardInset = 16;
constexpr int kCardRing = 4;

// Colour, size and weight go in through a per-label style sheet; word wrap is left to the caller.
QLabel* textLabel(const QString& text, const QColor& color, int pixelSize, bool bold = false) {
    // Pronouns and the bio are the user's own text: never read as markup.
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
                             .arg(hexArgb(color))
                             .arg(pixelSize)
                             .arg(bold ? 700 : 400));
    return label;
}

// A single line that cuts overflow; the font and colour are set directly, with no style sheet.
ElidedLabel* lineLabel(const QString& text, const QColor& color, int pixelSize, bool bold = false) {
    auto* label = new ElidedLabel(text);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    label->setFont(f);
    label->setColor(color);
    return label;
}

// A badge as a pill: its colour at a quarter opacity, outlined at full, with its emoji and name.
class BadgeChip : public QWidget {
public:
    BadgeChip(const Badge& badge, const QColor& textColor, QWidget* parent = nullptr)
        : QWidget(parent), _badge(badge), _text(textColor), _color(dbIntToColor(badge.color)) {
        setObjectName(QStringLiteral("badgeChip"));
        setToolTip(plain_tool_tip::of(badge.name + u'\n' + badge.description));
        QFont f = font();
        f.setPixelSize(11);
        setFont(f);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics text(font()), emoji(_emojiFont());
        // Padding of 8 px on each side and 4 px between emoji and name; paintEvent places the two
        // texts at the same offsets.
        const int w = 8 + emoji.horizontalAdvance(_badge.icon) + 4 + text.horizontalAdvance(_badge.name) + 8;
        return {w, std::max(text.height(), emoji.height()) + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 px outline on pixel centres, so the edges of the widget
        // do not clip it.
        const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = _color;
        // A quarter of the colour's own alpha, so a colour that is already translucent gets
        // fainter still and never more opaque.
        fill.setAlphaF(_color.alphaF() * 0.25f);
        p.setPen(QPen(_color, 1));
        p.setBrush(fill);
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        const QFontMetrics emoji(_emojiFont());
        const int emojiWidth = emoji.horizontalAdvance(_badge.icon);
        p.setFont(_emojiFont());
        p.drawText(QRect(8, 0, emojiWidth, height()), Qt::AlignCenter, _badge.icon);
        p.setFont(font());
        p.setPen(_text);
        p.drawText(QRect(8 + emojiWidth + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, _badge.name);
    }

private:
    QFont _emojiFont() const {
        // The font is chosen for this emoji and then pinned to 11 px, matching the name's size so
        // the heights in sizeHint agree.
        QFont f = emoji_text::fontFor(_badge.icon, font());
        f.setPixelSize(11);
        return f;
    }
    Badge _badge;
    QColor _text, _color;
};

}  // namespace

ProfileCard::ProfileCard(AppUser user, ThemeTokens tokens, std::optional<PresenceStatus> presence,
                         std::vector<QWidget*> actions, bool compact, QWidget* parent)
    : QWidget(parent), _user(std::move(user)), _tokens(std::move(tokens)), _presence(presence), _compact(compact) {
    setObjectName(QStringLiteral("profileCard"));
    const Metrics m = _compact ? kCompact : kFull;
    const QColor primary = argb(_tokens.textPrimary), muted = argb(_tokens.textMuted);
    // The height-for-width policy lets a parent layout ask heightForWidth when the bio wraps.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // The avatar overlaps the banner's lower edge inside a ring of the card's colour, which paintEvent draws.
    auto* avatar = new UserAvatar(
        UserAvatar::fromUser(_user, argb(_tokens.accent), m.radius,
                             {.presence = shownPresence(), .presenceRingColor = argb(_tokens.background1)}),
        this);
    avatar->setObjectName(QStringLiteral("profileCardAvatar"));
    // Outside any layout: it keeps the size it is given, so it gets its full extent (dot included).
    avatar->setGeometry(QRect(QPoint(kCardInset + kCardRing, m.banner - m.avatarLift + kCardRing), avatar->sizeHint()));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // This spacing covers the banner above the avatar's top plus the ring's full diameter, so the
    // column starts below the avatar.
    outer->addSpacing(m.banner - m.avatarLift + 2 * (m.radius + kCardRing));

    // The text block is drawn `textLift` higher than its place in the column; the column keeps that space below.
    auto* column = new QVBoxLayout;
    // Compact example: the top margin is 24 - 16 = 8 and the bottom margin is 16 + 16 = 32, which
    // keeps the room below the text block after it is drawn higher.
    column->setContentsMargins(kCardInset, m.avatarLift - m.textLift, kCardInset, kCardInset + m.textLift);
    column->setSpacing(0);
    outer->addLayout(column);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    auto* name = lineLabel(display::name(_user.shownName()), primary, m.nameSize, true);
    name->setObjectName(QStringLiteral("profileCardName"));
    // The pronouns follow the name; a long name gives way (cut with an ellipsis) before they do.
    nameRow->addWidget(name);
    // Pronouns appear only when the record has them and they are not empty.
    if (_user.pronouns && !_user.pronouns->isEmpty()) {
        auto* pronouns = textLabel(*_user.pronouns, muted, 12);
        pronouns->setObjectName(QStringLiteral("profileCardPronouns"));
        nameRow->addWidget(pronouns, 0, Qt::AlignVCenter);
    }
    // The stretch takes the rest of the row, so the name and pronouns stay on the left.
    nameRow->addStretch(1);
    column->addLayout(nameRow);
    column->addSpacing(2);
    auto* handle = lineLabel(display::handle(_user.username, _user.tag), muted, 13);
    handle->setObjectName(QStringLiteral("profileCardHandle"));
    column->addWidget(handle);

    // The line shows the emoji, then the text, with one space only when both are non-empty. An
    // emoji alone or a text alone is shown without the space. The line appears when there is a
    // non-empty text or when an emoji value is present.
    const bool hasStatusText = _user.customStatus && !_user.customStatus->isEmpty();
    if (hasStatusText || _user.statusEmoji) {
        QString line = _user.statusEmoji.value_or(QString());
        const QString status = _user.customStatus.value_or(QString());
        if (!line.isEmpty() && !status.isEmpty()) line += u' ';
        line += status;
        auto* statusLine = lineLabel(display::line(line), primary, 13);
        statusLine->setObjectName(QStringLiteral("profileCardStatus"));
        column->addSpacing(8);
        column->addWidget(statusLine);
    }

    if (!_user.badges.empty()) {
        auto* badges = new QWidget;
        badges->setObjectName(QStringLiteral("profileCardBadges"));
        // FlowLayout with 6 px spacing puts each chip on the next line when the row is full.
        auto* flow = new FlowLayout(badges, 6);
        for (const Badge& b : _user.badges) flow->addWidget(new BadgeChip(b, primary));
        column->addSpacing(10);
        column->addWidget(badges);
    }

    if (_user.bio && !_user.bio->isEmpty()) {
        // Created empty; _retranslate gives it its text once a language scope can be found.
        _aboutHeading = textLabel(QString(), muted, 12, true);
        auto* bio = textLabel(*_user.bio, primary, 13);
        bio->setObjectName(QStringLiteral("profileCardBio"));
        bio->setWordWrap(true);
        column->addSpacing(14);
        column->addWidget(_aboutHeading);
        column->addSpacing(4);
        column->addWidget(bio);
    }

    // The membership date appears only on the full variant.
    if (_user.createdAt && !_compact) {
        _sinceHeading = textLabel(QString(), muted, 12, true);
        // The date formatter's default locale, not the interface language.
        const QString date = QLocale(QLocale::English, QLocale::UnitedStates)
                                 .toString(_user.createdAt->date(), QStringLiteral("d MMMM yyyy"));
        auto* since = textLabel(date, primary, 13);
        since->setObjectName(QStringLiteral("profileCardMemberSince"));
        column->addSpacing(14);
        column->addWidget(_sinceHeading);
        column->addSpacing(4);
        column->addWidget(since);
    }

    if (!actions.empty()) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("profileCardActions"));
        auto* flow = new FlowLayout(row, 8);
        // Adding the actions to the row's layout makes the row their parent.
        for (QWidget* action : actions) flow->addWidget(action);
        column->addSpacing(16);
        column->addWidget(row);
    }
    // Before the card is placed, L::of may find no scope; showEvent and a locale change try again.
    _retranslate();
    // Widgets created later stack above earlier siblings, so raising the avatar keeps the column's
    // children from covering it.
    avatar->raise();
}

int ProfileCard::heightForWidth(int width) const {
    // Only wrapping text (the bio) makes the height follow the width; without it the layout has no answer of its own.
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->totalSizeHint().height();
}

void ProfileCard::_retranslate() {
    const L* l = L::of(this);
    // With no scope, the headings keep whatever text they had.
    if (!l) return;
    if (_aboutHeading) _aboutHeading->setText(l->profileCardAboutMe());
    if (_sinceHeading) _sinceHeading->setText(l->profileCardMemberSince());
}

void ProfileCard::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) _retranslate();
    QWidget::changeEvent(event);
}

void ProfileCard::showEvent(QShowEvent* event) {
    // The language scope is found through the parents, which a card built before being placed does not have yet.
    _retranslate();
    QWidget::showEvent(event);
}

void ProfileCard::paintEvent(QPaintEvent*) {
    const Metrics m = _compact ? kCompact : kFull;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Four pixels rounder than the theme's corner radius; the clip below also cuts the banner to
    // that shape.
    const double corner = _tokens.cornerRadius + 4;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), corner, corner);
    p.setClipPath(shape);
    const QColor card = argb(_tokens.background1);
    p.fillRect(rect(), card);

    // The banner starts with the user's colour, or the accent colour when the user has none. With
    // no gradient end, the end equals the start and the banner is flat.
    const QColor start = _user.bannerColor ? dbIntToColor(*_user.bannerColor) : argb(_tokens.accent);
    const QColor end = _user.bannerGradientEnd ? dbIntToColor(*_user.bannerGradientEnd) : start;
    const QRectF banner(0, 0, width(), m.banner);
    // The gradient runs diagonally, from the banner's top-left corner to its bottom-right corner.
    QLinearGradient gradient(banner.topLeft(), banner.bottomRight());
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    p.fillRect(banner, gradient);

    p.setPen(Qt::NoPen);
    p.setBrush(card);
    // Compact example: a 64 px circle at (16, 36) that starts 4 px above and to the left of the
    // avatar placed at (20, 40).
    const double ring = 2.0 * (m.radius + kCardRing);
    p.drawEllipse(QRectF(kCardInset, m.banner - m.avatarLift, ring, ring));
}
