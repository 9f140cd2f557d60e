#include "screens/chat/message_row_delegate.h"

#include "core/display_text.h"
#include "models/color_codec.h"
#include "screens/chat/message_list_model.h"
#include "state/app_state.h"
#include "widgets/emoji_text.h"
#include "widgets/material_icon.h"
#include "widgets/ui_helpers.h"
#include "widgets/user_avatar.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// The fixed red of destructive and failed things.
const QColor kRowRed(0xED, 0x42, 0x45);
constexpr int kMarkerGap = 4;
constexpr int kLinkGap = 8;
constexpr int kReplyIconSize = 14;
constexpr int kChipPadding = 8;
constexpr int kChipRadius = 10;
// Text layouts kept for the rows painted last: a few screens of rows.
constexpr int kLayoutsKept = 240;

// The reply line shows one line of at most kReplyLineMax pixels: no more characters than that can show, so a very
// long target costs no more than a short one.
QString replyLineText(const QString& text) {
    return text.size() > MessageRowDelegate::kReplyLineMax ? text.left(MessageRowDelegate::kReplyLineMax) : text;
}

}  // namespace

namespace chat_rows {

std::optional<QColor> _nameColorFor(const AppState& state, const QString& userId) {
    const auto user = state.userInfoFor(userId);
    if (!user || !user->nameColor) return std::nullopt;
    QColor color = dbIntToColor(*user->nameColor);
    if (color.alpha() == 0) color.setAlpha(255);
    return color;
}

QString authorName(const AppState& state, const QString& userId) {
    if (const auto user = state.userInfoFor(userId)) return display::name(user->shownName());
    return userId.left(8);
}

QString shownAuthorName(const QString& name, int width, const QFont& font) {
    // Elided only when the name is wider than its place: QFontMetrics' whole-pixel width may be a fraction short.
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(name) <= width + 0.5) return name;
    return metrics.elidedText(name, Qt::ElideRight, width);
}

QString timeText(const QDateTime& createdAt) {
    return createdAt.toLocalTime().toString(QStringLiteral("HH:mm"));
}

}  // namespace chat_rows

MessageRowDelegate::MessageRowDelegate(AppState& state, const MessageListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), state_(state), model_(model) {
    setStyle(tokens_, QFont());
    // The row caches follow the rows.
    rows_.resize(std::size_t(model_.rowCount()));
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        rows_.clear();
        rows_.resize(std::size_t(model_.rowCount()));
        layoutsKept_ = 0;
    });
    connect(&model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        rows_.insert(rows_.begin() + first, std::size_t(last - first + 1), RowCache{});
    });
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row) layoutsKept_ -= rows_[std::size_t(row)].layout ? 1 : 0;
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    });
    connect(&model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last) {
        for (int row = first.row(); row <= last.row(); ++row) forget(row);
    });
}

void MessageRowDelegate::forget(int row) {
    if (row < 0 || row >= int(rows_.size())) return;
    RowCache& c = rows_[std::size_t(row)];
    if (c.layout) --layoutsKept_;
    c = RowCache{};
}

void MessageRowDelegate::forgetAll() {
    for (RowCache& c : rows_) c = RowCache{};
    layoutsKept_ = 0;
}

const MessageRowDelegate::Author& MessageRowDelegate::authorFor(const QString& userId) const {
    auto it = authors_.find(userId);
    if (it == authors_.end()) it = authors_.insert(userId, lookUpAuthor(userId));
    return *it;
}

MessageRowDelegate::Author MessageRowDelegate::lookUpAuthor(const QString& userId) const {
    Author a;
    a.user = state_.userInfoFor(userId);
    a.name = a.user ? display::name(a.user->shownName()) : userId.left(8);
    if (a.user && a.user->nameColor) {
        a.nameColor = dbIntToColor(*a.user->nameColor);
        if (a.nameColor->alpha() == 0) a.nameColor->setAlpha(255);
    }
    return a;
}

bool MessageRowDelegate::refreshAuthors() {
    bool changed = false;
    for (auto it = authors_.begin(); it != authors_.end(); ++it) {
        Author fresh = lookUpAuthor(it.key());
        const auto& a = it->user;
        const auto& b = fresh.user;
        const bool same =
            fresh.name == it->name && fresh.nameColor == it->nameColor && a.has_value() == b.has_value() &&
            (!a ||
             (a->avatarUrl == b->avatarUrl && a->avatarEmoji == b->avatarEmoji && a->avatarColor == b->avatarColor));
        if (!same) changed = true;
        *it = std::move(fresh);
    }
    // A name of another width moves the time beside it: the rows find their geometry again (heights stay).
    if (changed) {
        for (RowCache& c : rows_) c.geometry.reset();
    }
    return changed;
}

bool MessageRowDelegate::setStyle(const ThemeTokens& tokens, const QFont& base) {
    const QFont body = chat_rows::pixelFont(base, 14);
    const bool sized = tokens.messageDensity != tokens_.messageDensity || tokens.bubbleStyle != tokens_.bubbleStyle ||
                       body != body_ || bodyLine_ == 0;
    tokens_ = tokens;
    accent_ = argb(tokens.accent);
    background0_ = argb(tokens.background0);
    background3_ = argb(tokens.background3);
    textPrimary_ = argb(tokens.textPrimary);
    textMuted_ = argb(tokens.textMuted);
    body_ = chat_rows::pixelFont(base, 14);
    name_ = chat_rows::pixelFont(base, 14, QFont::DemiBold);
    small_ = chat_rows::pixelFont(base, 12);
    tiny_ = chat_rows::pixelFont(base, 10);
    chip_ = chat_rows::pixelFont(base, 12);
    link_ = chat_rows::pixelFont(base, 10, QFont::DemiBold);
    smallLine_ = QFontMetrics(small_).height();
    tinyLine_ = QFontMetrics(tiny_).height();
    nameLine_ = QFontMetrics(name_).height();
    chipHeight_ = QFontMetrics(chip_).height() + 6;
    averageChar_ = QFontMetricsF(body_).averageCharWidth();
    chipChar_ = QFontMetricsF(chip_).averageCharWidth();
    bodyLine_ = QFontMetrics(body_).height();
    updateMarkWidths();
    if (sized) forgetAll();
    return sized;
}

void MessageRowDelegate::updateMarkWidths() {
    const QFontMetrics tiny(tiny_), link(link_);
    editedWidth_ = kMarkerGap + tiny.horizontalAdvance(editedText_);
    failedWidth_ = kMarkerGap + 12 + 2 + tiny.horizontalAdvance(notSentText_) + 2 * kLinkGap +
                   link.horizontalAdvance(retryText_) + link.horizontalAdvance(discardText_);
}

void MessageRowDelegate::setTexts(const QString& edited, const QString& notSent, const QString& retry,
                                  const QString& discard) {
    if (edited == editedText_ && notSent == notSentText_ && retry == retryText_ && discard == discardText_) return;
    editedText_ = edited;
    notSentText_ = notSent;
    retryText_ = retry;
    discardText_ = discard;
    updateMarkWidths();
    // Only the marks changed their width: the other rows keep their heights.
    for (int row = 0; row < model_.rowCount(); ++row) {
        if (model_.messageAt(row).editedAt || model_.failedAt(row)) forget(row);
    }
}

void MessageRowDelegate::setRowWidth(int width) {
    width_ = width;
}

void MessageRowDelegate::setEndSpace(int pixels) {
    if (pixels == endSpace_) return;
    endSpace_ = pixels;
}

const MessageRowDelegate::Geometry& MessageRowDelegate::geometry(int row) const {
    return *laidOutRow(row, false).geometry;
}

MessageRowDelegate::RowCache& MessageRowDelegate::laidOutRow(int row, bool withText) const {
    RowCache& c = rows_[std::size_t(row)];
    const int lead = row == 0 ? endSpace_ : 0;
    const int trail = row == model_.rowCount() - 1 ? endSpace_ : 0;
    const bool current = c.geometry && c.geometryWidth == width_ && c.lead == lead && c.trail == trail;
    if (current && (c.layout || !withText)) return c;
    auto layout = std::make_shared<QTextLayout>();
    c.geometry = std::make_shared<const Geometry>(computeGeometry(row, *layout));
    c.geometryWidth = width_;
    c.lead = lead;
    c.trail = trail;
    if (!c.layout) ++layoutsKept_;
    c.layout = std::move(layout);
    keepLayout(c);
    return c;
}

void MessageRowDelegate::keepLayout(RowCache& c) const {
    c.lastPainted = ++paintClock_;
    if (layoutsKept_ <= kLayoutsKept) return;
    // Too many kept: the older half goes.
    std::vector<quint64> stamps;
    stamps.reserve(std::size_t(layoutsKept_));
    for (const RowCache& r : rows_) {
        if (r.layout) stamps.push_back(r.lastPainted);
    }
    const auto middle = stamps.begin() + std::ptrdiff_t(stamps.size() / 2);
    std::nth_element(stamps.begin(), middle, stamps.end());
    const quint64 oldestKept = *middle;
    for (RowCache& r : rows_) {
        if (r.layout && r.lastPainted < oldestKept) {
            r.layout.reset();
            --layoutsKept_;
        }
    }
}

MessageRowDelegate::Geometry MessageRowDelegate::computeGeometry(int row, QTextLayout& layout) const {
    const ChatMessage& m = model_.messageAt(row);
    const bool own = model_.isOwn(m);
    const bool bubble = tokens_.bubbleStyle && own;
    const bool header = model_.showHeaderAt(row) && !bubble;
    const ChatMessage* target = model_.replyTargetAt(row);
    const int padV = int(std::lround(4 * tokens_.messageDensity));

    const int lead = row == 0 ? endSpace_ : 0;
    const int trail = row == model_.rowCount() - 1 ? endSpace_ : 0;

    Geometry g;
    g.bubble = bubble;
    g.contentTop = lead + padV;
    const int left = kInset + kAvatar + kAvatarGap;
    const int right = width_ - kInset - (bubble ? kBubbleEndGap : 0);
    const int maxWidth = std::max(48, right - (bubble ? kInset : left));
    int y = g.contentTop;
    auto place = [&](int w, int h) { return bubble ? QRect(right - w, y, w, h) : QRect(left, y, w, h); };

    if (target) {
        const int textWidth = QFontMetrics(small_).horizontalAdvance(replyLineText(target->plaintext));
        const int w = std::min({kReplyIconSize + 4 + textWidth, kReplyLineMax, maxWidth});
        g.replyLine = place(w, std::max(smallLine_, kReplyIconSize));
        y += g.replyLine.height() + 2;
    }
    if (header) {
        const QString time = chat_rows::timeText(m.createdAt);
        const int timeWidth = QFontMetrics(small_).horizontalAdvance(time);
        const int nameWidth =
            std::min(int(std::ceil(QFontMetricsF(name_).horizontalAdvance(authorFor(m.authorId).name))),
                     std::max(0, maxWidth - timeWidth - 8));
        g.name = QRect(left, y, nameWidth, nameLine_);
        g.time = QRect(left + nameWidth + 8, y + (nameLine_ - smallLine_), timeWidth, smallLine_);
        y += nameLine_ + 2;
    }

    const int padH = tokens_.bubbleStyle ? 12 : 0;
    const int padBox = tokens_.bubbleStyle ? 8 : 0;
    const int textMax = std::max(16, maxWidth - 2 * padH);
    qreal textHeight = 0, widest = 0, last = 0, lastTop = 0, lastHeight = QFontMetrics(body_).height();
    {
        ++layoutsBuilt_;
        // The shaped glyphs stay with the layout (Qt drops them after laying out by default), so painting the row
        // again shapes nothing.
        layout.setCacheEnabled(true);
        layout.setText(m.plaintext);
        layout.setFont(emoji_text::fontFor(m.plaintext, body_));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(textMax);
            line.setPosition(QPointF(0, textHeight));
            lastTop = textHeight;
            lastHeight = line.height();
            textHeight += line.height();
            last = line.naturalTextWidth();
            widest = std::max(widest, last);
        }
        layout.endLayout();
    }
    if (textHeight == 0) textHeight = lastHeight;

    const QFontMetrics tinyMetrics(tiny_);
    const int editedWidth = m.editedAt ? kMarkerGap + tinyMetrics.horizontalAdvance(editedText_) : 0;
    const int spinnerWidth = m.pending ? kMarkerGap + kSpinner : 0;
    const bool failed = model_.failedAt(row);
    const int notSentWidth = failed ? kMarkerGap + 12 + 2 + tinyMetrics.horizontalAdvance(notSentText_) : 0;
    const QFontMetrics linkMetrics(link_);
    const int retryWidth = failed ? kLinkGap + linkMetrics.horizontalAdvance(retryText_) : 0;
    const int discardWidth = failed ? kLinkGap + linkMetrics.horizontalAdvance(discardText_) : 0;
    const int markers = editedWidth + spinnerWidth + notSentWidth + retryWidth + discardWidth;
    qreal markerX = last, markerTop = lastTop, markerHeight = lastHeight;
    qreal blockWidth = widest;
    if (markers > 0) {
        if (last + markers > textMax) {
            // Too long for the last line: the marks start a line of their own.
            markerX = 0;
            markerTop = textHeight;
            markerHeight = std::max(tinyLine_, 12);
            textHeight += markerHeight;
        }
        blockWidth = std::max(blockWidth, markerX + markers);
    }
    const int textWidth = int(std::ceil(blockWidth));
    g.box = place(textWidth + 2 * padH, int(std::ceil(textHeight)) + 2 * padBox);
    g.text = g.box.adjusted(padH, padBox, -padH, -padBox);
    if (bubble) g.text.setWidth(textWidth);
    int x = g.text.left() + int(std::ceil(markerX));
    const int markerMid = g.text.top() + int(markerTop + markerHeight / 2);
    if (editedWidth) {
        g.edited = QRect(x + kMarkerGap, markerMid - tinyLine_ / 2, editedWidth - kMarkerGap, tinyLine_);
        x += editedWidth;
    }
    if (spinnerWidth) {
        g.spinner = QRect(x + kMarkerGap, markerMid - kSpinner / 2, kSpinner, kSpinner);
        x += spinnerWidth;
    }
    if (notSentWidth) {
        g.notSent = QRect(x + kMarkerGap, markerMid - tinyLine_ / 2, notSentWidth - kMarkerGap, tinyLine_);
        x += notSentWidth;
        const int linkLine = linkMetrics.height();
        g.retry = QRect(x + kLinkGap, markerMid - linkLine / 2, retryWidth - kLinkGap, linkLine);
        x += retryWidth;
        g.discard = QRect(x + kLinkGap, markerMid - linkLine / 2, discardWidth - kLinkGap, linkLine);
    }
    y = g.box.bottom() + 1;

    if (!m.reactions->empty()) {
        y += kChipGap;
        const QFontMetrics chipMetrics(chip_);
        int cx = 0, cy = y;
        auto closeLine = [&](std::size_t from, int lineWidth) {
            // Bubble rows keep their chips at the right edge, like the rest of the column.
            if (bubble) {
                for (std::size_t k = from; k < g.chips.size(); ++k) g.chips[k].second.translate(right - lineWidth, 0);
            } else {
                for (std::size_t k = from; k < g.chips.size(); ++k) g.chips[k].second.translate(left, 0);
            }
        };
        std::size_t lineFirst = 0;
        for (const auto& [emoji, users] : *m.reactions) {
            const QString label = emoji + u' ' + QString::number(users.size());
            const int w = chipMetrics.horizontalAdvance(label) + 2 * kChipPadding;
            if (cx > 0 && cx + w > maxWidth) {
                closeLine(lineFirst, cx - kChipGap);
                lineFirst = g.chips.size();
                cx = 0;
                cy += chipHeight_ + kChipGap;
            }
            g.chips.emplace_back(emoji, QRect(cx, cy, w, chipHeight_));
            cx += w + kChipGap;
        }
        closeLine(lineFirst, cx - kChipGap);
        y = cy + chipHeight_;
    }
    if (header) g.avatar = QRect(kInset, g.contentTop, kAvatar, kAvatar);
    g.height = std::max(y, header ? g.avatar.bottom() + 1 : 0) + padV + trail;
    return g;
}

MessageRowDelegate::Hit MessageRowDelegate::hitTest(int row, QPoint pos) const {
    const Geometry& g = geometry(row);
    if (g.avatar.contains(pos) || g.name.contains(pos)) return {Hit::Author, {}};
    // The links are small: a few pixels around them count.
    if (!g.retry.isNull() && g.retry.adjusted(-2, -3, 2, 3).contains(pos)) return {Hit::Retry, {}};
    if (!g.discard.isNull() && g.discard.adjusted(-2, -3, 2, 3).contains(pos)) return {Hit::Discard, {}};
    for (const auto& [emoji, rect] : g.chips) {
        if (rect.contains(pos)) return {Hit::Chip, emoji};
    }
    return {};
}

int MessageRowDelegate::endsOf(int row) const {
    return (row == 0 ? endSpace_ : 0) + (row == model_.rowCount() - 1 ? endSpace_ : 0);
}

void MessageRowDelegate::remember(int row, int height) const {
    RowCache& c = rows_[std::size_t(row)];
    c.width = width_;
    c.height = height - endsOf(row);
    c.exact = true;
}

bool MessageRowDelegate::isMeasured(int row) const {
    const RowCache& c = rows_[std::size_t(row)];
    return c.exact && c.width == width_;
}

int MessageRowDelegate::measure(int row) const {
    if (isMeasured(row)) return rows_[std::size_t(row)].height + endsOf(row);
    const int height = laidOutRow(row, true).geometry->height;
    remember(row, height);
    return height;
}

void MessageRowDelegate::shape(int row, RowCache& c) const {
    const ChatMessage& m = model_.messageAt(row);
    c.bubble = tokens_.bubbleStyle && model_.isOwn(m);
    c.header = model_.showHeaderAt(row) && !c.bubble;
    c.top = int(std::lround(4 * tokens_.messageDensity));
    if (m.replyToId && model_.replyTargetAt(row)) c.top += std::max(smallLine_, kReplyIconSize) + 2;
    if (c.header) c.top += nameLine_ + 2;
    c.marks = (m.editedAt ? editedWidth_ : 0) + (m.pending ? kMarkerGap + kSpinner : 0) +
              (model_.failedAt(row) ? failedWidth_ : 0);
    c.paragraphs.clear();
    QStringView rest(m.plaintext);
    while (true) {
        const qsizetype end = rest.indexOf(u'\n');
        c.paragraphs.push_back(int(end < 0 ? rest.size() : end));
        if (end < 0) break;
        rest = rest.mid(end + 1);
    }
    c.chips = int(m.reactions->size());
    c.chipsWidth = 0;
    for (const auto& [emoji, users] : *m.reactions) {
        c.chipsWidth += int(std::ceil(qreal(emoji.size() + 2) * chipChar_)) + 2 * kChipPadding + kChipGap;
    }
    c.shaped = true;
}

int MessageRowDelegate::estimate(const RowCache& c) const {
    const int padV = int(std::lround(4 * tokens_.messageDensity));
    const int left = kInset + kAvatar + kAvatarGap;
    const int right = width_ - kInset - (c.bubble ? kBubbleEndGap : 0);
    const int maxWidth = std::max(48, right - (c.bubble ? kInset : left));
    const int padH = tokens_.bubbleStyle ? 12 : 0;
    const int padBox = tokens_.bubbleStyle ? 8 : 0;
    const int textMax = std::max(16, maxWidth - 2 * padH);
    int lines = 0;
    qreal lastFill = 0;
    for (const int chars : c.paragraphs) {
        const qreal natural = qreal(chars) * averageChar_;
        const int n = std::max(1, int(std::ceil(natural / textMax)));
        lines += n;
        lastFill = natural - qreal(n - 1) * textMax;
    }
    int y = c.top + lines * bodyLine_ + 2 * padBox;
    if (c.marks > 0 && lastFill + c.marks > textMax) y += std::max(tinyLine_, 12);
    if (c.chips > 0) {
        const int chipLines = std::max(1, (c.chipsWidth + maxWidth - 1) / maxWidth);
        y += kChipGap + chipLines * chipHeight_ + (chipLines - 1) * kChipGap;
    }
    return std::max(y, c.header ? padV + kAvatar : 0) + padV;
}

QSize MessageRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int row = index.row();
    if (row < 0 || row >= int(rows_.size())) return {1, 1};
    RowCache& c = rows_[std::size_t(row)];
    if (!estimating_) return {1, measure(row)};
    if (c.width != width_) {
        if (!c.shaped) shape(row, c);
        c.width = width_;
        c.height = estimate(c);
        c.exact = false;
    }
    c.laidOut = c.height + endsOf(row);
    return {1, c.laidOut};
}

QColor MessageRowDelegate::bodyTextColor(bool bubble, bool own) const {
    return bubble && own ? QColor(Qt::white) : textPrimary_;
}

void MessageRowDelegate::paintAvatar(QPainter* p, const QRect& r, const QString& authorId, bool own,
                                     const QPalette& palette) const {
    const QColor fallback = own ? accent_ : background3_;
    const auto& user = authorFor(authorId).user;
    UserAvatar::Fields fields;
    fields.radius = kAvatar / 2.0;
    fields.fallbackColor = fallback;
    if (user) fields = UserAvatar::fromUser(*user, fallback, kAvatar / 2.0);
    UserAvatar::paint(*p, r.topLeft(), fields, palette, UserAvatar::pictureFor(fields));
}

void MessageRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int row = index.row();
    const ChatMessage& m = model_.messageAt(row);
    const bool own = model_.isOwn(m);
    RowCache& cached = laidOutRow(row, true);
    keepLayout(cached);
    // Copies of the shared pointers: keeping layouts below may drop the cache's.
    const std::shared_ptr<const Geometry> geometry = cached.geometry;
    const std::shared_ptr<QTextLayout> layout = cached.layout;
    const Geometry& g = *geometry;
    if (!isMeasured(row)) remember(row, g.height);
    if (RowCache& c = rows_[std::size_t(row)]; c.laidOut >= 0 && c.laidOut != g.height) {
        // Laid out with an estimate: the list places its rows again with the measured height.
        c.laidOut = g.height;
        Q_EMIT const_cast<MessageRowDelegate*>(this)->rowsRemeasured();
    }

    p->save();
    p->translate(option.rect.topLeft());
    p->setRenderHint(QPainter::Antialiasing);

    if (!g.replyLine.isNull()) {
        const QRect icon(g.replyLine.left(), g.replyLine.center().y() - kReplyIconSize / 2, kReplyIconSize,
                         kReplyIconSize);
        p->drawPixmap(icon,
                      MaterialIcon::pixmap(icons::reply, textMuted_, kReplyIconSize, p->device()->devicePixelRatioF()));
        const QRect text = g.replyLine.adjusted(kReplyIconSize + 4, 0, 0, 0);
        p->setFont(small_);
        p->setPen(textMuted_);
        const QString target = replyLineText(model_.replyTargetAt(row)->plaintext);
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(small_).elidedText(target, Qt::ElideRight, text.width()));
    }
    if (!g.avatar.isNull()) paintAvatar(p, g.avatar, m.authorId, own, option.palette);
    if (!g.name.isNull()) {
        const Author& author = authorFor(m.authorId);
        p->setFont(name_);
        p->setPen(author.nameColor.value_or(textPrimary_));
        p->drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter,
                    chat_rows::shownAuthorName(author.name, g.name.width(), name_));
        p->setFont(small_);
        p->setPen(textMuted_);
        p->drawText(g.time, Qt::AlignLeft | Qt::AlignVCenter, chat_rows::timeText(m.createdAt));
    }
    if (tokens_.bubbleStyle) {
        p->setPen(Qt::NoPen);
        p->setBrush(own ? accent_ : background3_);
        p->drawRoundedRect(QRectF(g.box), tokens_.cornerRadius, tokens_.cornerRadius);
    }
    p->setPen(bodyTextColor(tokens_.bubbleStyle, own));
    // Only the lines in view are drawn: a long text costs what its visible part costs.
    QRectF visible = option.rect.translated(-option.rect.topLeft());
    if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget)) {
        visible = visible.intersected(QRectF(view->viewport()->rect().translated(-option.rect.topLeft())));
    }
    if (p->hasClipping()) visible = visible.intersected(p->clipBoundingRect());
    layout->draw(p, g.text.topLeft(), {}, visible);
    if (!g.edited.isNull()) {
        p->setFont(tiny_);
        p->setPen(textMuted_);
        p->drawText(g.edited, Qt::AlignLeft | Qt::AlignVCenter, editedText_);
    }
    if (!g.spinner.isNull()) {
        p->setPen(QPen(textMuted_, 1.5, Qt::SolidLine, Qt::RoundCap));
        p->setBrush(Qt::NoBrush);
        p->drawArc(QRectF(g.spinner).adjusted(1, 1, -1, -1), -spinnerPhase_ * 16, 270 * 16);
    }
    if (!g.notSent.isNull()) {
        const QRect icon(g.notSent.left(), g.notSent.center().y() - 6, 12, 12);
        // On an own accent bubble the red would not show: the mark takes the bubble's text colour.
        const QColor mark = tokens_.bubbleStyle && own ? QColor(Qt::white) : kRowRed;
        p->drawPixmap(icon, MaterialIcon::pixmap(icons::errorOutline, mark, 12, p->device()->devicePixelRatioF()));
        p->setFont(tiny_);
        p->setPen(mark);
        p->drawText(g.notSent.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, notSentText_);
        p->setFont(link_);
        p->setPen(tokens_.bubbleStyle && own ? QColor(Qt::white) : accent_);
        p->drawText(g.retry, Qt::AlignLeft | Qt::AlignVCenter, retryText_);
        p->drawText(g.discard, Qt::AlignLeft | Qt::AlignVCenter, discardText_);
    }
    if (!g.chips.empty()) {
        const QString me = state_.currentUser ? state_.currentUser->id : QString();
        p->setFont(chip_);
        for (const auto& [emoji, rect] : g.chips) {
            const auto& users = m.reactions->at(emoji);
            const bool mine = !me.isEmpty() && users.contains(me);
            QColor fill = mine ? accent_ : background3_;
            if (mine) fill.setAlphaF(0.3f);
            p->setBrush(fill);
            p->setPen(mine ? QPen(accent_, 1) : Qt::NoPen);
            p->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
            p->setPen(textPrimary_);
            p->drawText(rect, Qt::AlignCenter, emoji + u' ' + QString::number(users.size()));
        }
    }
    p->restore();
}
