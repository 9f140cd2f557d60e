#include "screens/chat/message_row_delegate.h"

#include "core/display_text.h"
#include "models/color_codec.h"
#include "screens/chat/long_text_lines.h"
#include "screens/chat/message_list_model.h"
#include "state/app_state.h"
#include "theme/fixed_palette.h"
#include "widgets/emoji_text.h"
#include "widgets/material_icon.h"
#include "widgets/ui_helpers.h"
#include "widgets/user_avatar.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

// The fixed red of destructive and failed things.
constexpr int kMarkerGap = 4;
constexpr int kLinkGap = 8;
constexpr int kReplyIconSize = 14;
constexpr int kChipPadding = 8;
constexpr int kChipRadius = 10;
// Text layouts kept for the rows painted last: a few screens of rows.
constexpr int kLayoutsKept = 240;
// Reaction emoji kept as pictures: a few screens of chips. Only chips that are drawn take a picture.
constexpr int kEmojiPicturesKept = 4000;
// Widths of reaction emoji: every distinct emoji of the rows measured lately, so a message with thousands of them is
// measured again without shaping one.
constexpr int kEmojiWidthsKept = 50000;
// The lengths of emoji whose last measured width stands in for one not measured yet.
constexpr int kEmojiLengthsKept = 256;
// Chip layouts kept: the messages with reactions laid out lately.
constexpr int kChipLayoutsKept = 64;
// Chip counts laid out for drawing: every count of a few screens of chips.
constexpr int kCountTextsKept = 1024;
// How often rows placed with emoji not measured yet are laid out again, and new pictures drawn.
constexpr int kEmojiFrameMs = 16;
// A batch for the emoji thread: about 30 ms of its time at first; while many wait, batches double up to eight times
// that, so a row of thousands is laid out again a few times a second rather than every other frame.
constexpr int kEmojiWidthsPerBatch = 48;
constexpr int kEmojiWidthsPerBatchMost = 8 * kEmojiWidthsPerBatch;
constexpr int kEmojiPicturesPerBatch = 32;

// The reply line shows one line of at most kReplyLineMax pixels: no more characters than that can show, so a very
// long target costs no more than a short one.
// A reaction emoji's width in the chip font, and its picture: the same on the UI thread and the emoji thread.
int chipEmojiWidth(const QString& emoji, const QFont& font) {
    return std::max(1, int(std::ceil(emoji_text::lineWidth(emoji, font))));
}

QImage drawChipEmoji(const QString& emoji, int width, const QFont& font, const QColor& colour, qreal dpr) {
    // Measured and drawn with the runs that ask for emoji presentation in the colour font.
    const QSize size(width, QFontMetrics(font).height());
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(colour);
    emoji_text::drawLine(painter, QRectF(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter, emoji, font);
    return image;
}

// The emoji threads still running: the application waits for them as it ends, before the fonts they use go.
struct EmojiThreads {
    QMutex mutex;
    QWaitCondition ended;
    int running = 0;
};

EmojiThreads& emojiThreads() {
    static EmojiThreads threads;
    return threads;
}

void waitForEmojiThreads() {
    EmojiThreads& threads = emojiThreads();
    QMutexLocker lock(&threads.mutex);
    while (threads.running > 0) threads.ended.wait(&threads.mutex);
}

QString emojiPictureKey(const QString& emoji, qreal dpr) {
    return emoji + u'@' + QString::number(dpr);
}

// The digits of a chip's count.
int countDigits(qsizetype count) {
    int digits = 1;
    for (qsizetype n = count; n >= 10; n /= 10) ++digits;
    return digits;
}

QString replyLineText(const QString& text) {
    return text.size() > MessageRowDelegate::kReplyLineMax ? text.left(MessageRowDelegate::kReplyLineMax) : text;
}

}  // namespace

namespace chat_rows {

std::optional<QColor> nameColorFor(const AppState& state, const QString& userId) {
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

QHash<QString, QString> authorNames(const AppState& state, const QStringList& authorIds) {
    std::vector<display::Person> people;
    people.reserve(std::size_t(authorIds.size()));
    for (const QString& id : authorIds) {
        const auto user = state.userInfoFor(id);
        people.push_back(user ? display::Person{user->shownName(), user->tag} : display::Person{id.left(8), {}});
    }
    const std::vector<QString> shown = display::namesInList(people);
    QHash<QString, QString> out;
    for (qsizetype i = 0; i < authorIds.size(); ++i) {
        // An author without a record is shown by the piece of the id, which has no tag to add.
        const bool known = state.userInfoFor(authorIds[i]).has_value();
        out.insert(authorIds[i], known ? shown[std::size_t(i)] : authorIds[i].left(8));
    }
    return out;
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

// A batch of emoji measured and drawn on a thread of their own, in one chip font and colour. The UI thread fills it
// while no batch is out and reads it once `busy` is down again; the emoji thread touches it only in between.
struct MessageRowDelegate::EmojiWork {
    std::atomic<bool> busy{false}, dropped{false};
    int style = 0;
    QFont font;
    QColor colour;
    qreal dpr = 1;
    std::vector<QString> widthsIn, picturesIn;
    std::vector<std::pair<QString, int>> widthsOut;
    struct Picture {
        QString emoji;
        int width = 0;
        QImage image;
    };
    std::vector<Picture> picturesOut;
};

MessageRowDelegate::MessageRowDelegate(AppState& state, const MessageListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), _state(state), _model(model) {
    // The emoji font is registered here, on the UI thread, before the emoji thread measures with it.
    emoji_text::ensureEmojiFallback();
    setStyle(_tokens, QFont());
    // The row caches follow the rows; the authors' row counts are the timeline's, not read row by row.
    _rows.resize(std::size_t(_model.rowCount()));
    _takeAuthorRows();
    _emojiTurn.setSingleShot(true);
    _emojiTurn.setInterval(0);
    connect(&_emojiTurn, &QTimer::timeout, this, [this] { _widthsLeft = kNewEmojiWidthsPerTurn; });
    _emojiFrame.setSingleShot(true);
    _emojiFrame.setInterval(kEmojiFrameMs);
    connect(&_emojiFrame, &QTimer::timeout, this, [this] { _onEmojiFrame(); });
    connect(&_model, &QAbstractItemModel::modelReset, this, [this] {
        _kept.clear();
        _rows.clear();
        _rows.resize(std::size_t(_model.rowCount()));
        _holding = false;
        _measuredSum = 0;
        _measuredCount = 0;
        _takeAuthorRows();
    });
    connect(&_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        const auto count = std::size_t(last - first + 1);
        if (std::size_t(first) == _rows.size()) {
            _rows.resize(_rows.size() + count);
        } else {
            std::vector<RowCache> fresh(count);
            _rows.insert(_rows.begin() + first, std::make_move_iterator(fresh.begin()),
                         std::make_move_iterator(fresh.end()));
        }
        _countAuthors(first, last, 1);
    });
    connect(&_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { _countAuthors(first, last, -1); });
    connect(&_model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row) _clear(_rows[std::size_t(row)]);
        _rows.erase(_rows.begin() + first, _rows.begin() + last + 1);
    });
    connect(&_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last) {
        for (int row = first.row(); row <= last.row(); ++row) forget(row);
    });
}

MessageRowDelegate::~MessageRowDelegate() {
    // A batch still out stops at its next emoji; nothing waits for it (its thread, at idle priority, may wait long
    // for a core), and its thread lets it go.
    if (_work) _work->dropped = true;
}

void MessageRowDelegate::_clear(RowCache& c) const {
    if (c.width == _width && c.width >= 0) {
        _measuredSum -= c.height;
        --_measuredCount;
    }
    if (c.detail) _dropLayout(*c.detail);
    c = RowCache{};
}

void MessageRowDelegate::forget(int row) {
    if (row < 0 || row >= int(_rows.size())) return;
    _clear(_rows[std::size_t(row)]);
}

void MessageRowDelegate::forgetAll() {
    // Only measured rows hold anything; before the first is, there is nothing to read.
    _kept.clear();
    if (_holding) {
        for (RowCache& c : _rows) {
            if (c.width >= 0 || c.detail) c = RowCache{};
        }
    }
    _holding = false;
    _measuredSum = 0;
    _measuredCount = 0;
    _chipLayouts.clear();
    _chipLayoutsWaiting = 0;
}

const MessageRowDelegate::Author& MessageRowDelegate::_authorFor(const QString& userId) const {
    auto it = _authors.find(userId);
    if (it == _authors.end()) it = _authors.insert(userId, _lookUpAuthor(userId));
    return *it;
}

void MessageRowDelegate::_countAuthors(int first, int last, int by) {
    // Only a new author, or the last row of one, can change which names look alike.
    bool changed = false;
    for (int row = first; row <= last; ++row) {
        int& rows = _authorRows[_model.messageAt(row).authorId];
        changed = changed || rows == 0 || rows + by == 0;
        rows += by;
    }
    if (!changed) return;
    _authorRows.removeIf([](const auto& it) { return it.value() <= 0; });
    _renameAuthors();
}

void MessageRowDelegate::_takeAuthorRows() {
    _authorRows = _model.authorRows();
    _renameAuthors();
}

void MessageRowDelegate::_renameAuthors() {
    if (!_nameAuthors()) return;
    for (auto it = _authors.begin(); it != _authors.end(); ++it) it->name = _authorNames.value(it.key(), it->name);
    forgetAll();
}

bool MessageRowDelegate::_nameAuthors() {
    QHash<QString, QString> names = chat_rows::authorNames(_state, _authorRows.keys());
    if (names == _authorNames) return false;
    _authorNames = std::move(names);
    return true;
}

MessageRowDelegate::Author MessageRowDelegate::_lookUpAuthor(const QString& userId) const {
    Author a;
    a.user = _state.userInfoFor(userId);
    a.name = _authorNames.value(userId, a.user ? display::name(a.user->shownName()) : userId.left(8));
    if (a.user && a.user->nameColor) {
        a.nameColor = dbIntToColor(*a.user->nameColor);
        if (a.nameColor->alpha() == 0) a.nameColor->setAlpha(255);
    }
    return a;
}

bool MessageRowDelegate::refreshAuthors() {
    bool changed = _nameAuthors();
    for (auto it = _authors.begin(); it != _authors.end(); ++it) {
        Author fresh = _lookUpAuthor(it.key());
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
    if (changed && _holding) {
        for (RowCache& c : _rows) {
            if (c.detail) c.detail->geometry.reset();
        }
    }
    return changed;
}

bool MessageRowDelegate::setStyle(const ThemeTokens& tokens, const QFont& base) {
    const QFont body = chat_rows::pixelFont(base, 14);
    // Every font of the rows is the base at a size and weight: the same body, the same fonts and widths.
    const bool fonts = body != _body || _bodyLine == 0;
    const bool sized =
        tokens.messageDensity != _tokens.messageDensity || tokens.bubbleStyle != _tokens.bubbleStyle || fonts;
    // Emoji widths follow the chip font; their pictures its colour too. A step of the corner radius or an accent
    // keeps both, so a message with thousands of reactions in view is not measured emoji by emoji again.
    const QFont chip = chat_rows::pixelFont(base, 12);
    if (chip != _chip || _emojiWidths.isEmpty()) {
        _countTexts.clear();
        _emojiWidths.clear();
        _widthBySize.clear();
        _emojiPictures.clear();
        ++_emojiStyle;
    } else if (argb(tokens.textPrimary) != _textPrimary) {
        _emojiPictures.clear();
        ++_emojiStyle;
    }
    _tokens = tokens;
    _accent = argb(tokens.accent);
    _background0 = argb(tokens.background0);
    _background3 = argb(tokens.background3);
    _textPrimary = argb(tokens.textPrimary);
    _textMuted = argb(tokens.textMuted);
    if (fonts) _setFonts(base);
    if (sized) forgetAll();
    return sized;
}

void MessageRowDelegate::_setFonts(const QFont& base) {
    _body = chat_rows::pixelFont(base, 14);
    _name = chat_rows::pixelFont(base, 14, QFont::DemiBold);
    _small = chat_rows::pixelFont(base, 12);
    _tiny = chat_rows::pixelFont(base, 10);
    _chip = chat_rows::pixelFont(base, 12);
    _link = chat_rows::pixelFont(base, 10, QFont::DemiBold);
    _smallLine = QFontMetrics(_small).height();
    _tinyLine = QFontMetrics(_tiny).height();
    _nameLine = QFontMetrics(_name).height();
    _chipHeight = QFontMetrics(_chip).height() + 6;
    _chipLineF = QFontMetricsF(_chip).height();
    _bodyLine = QFontMetrics(_body).height();
    {
        const QFontMetrics chip(_chip);
        _digitWidth = chip.horizontalAdvance(u'0');
        _spaceWidth = chip.horizontalAdvance(u' ');
    }
    _updateMarkWidths();
}

void MessageRowDelegate::_updateMarkWidths() {
    const QFontMetrics tiny(_tiny), link(_link);
    _editedWidth = kMarkerGap + tiny.horizontalAdvance(_editedText);
    _failedWidth = kMarkerGap + 12 + 2 + tiny.horizontalAdvance(_notSentText) + 2 * kLinkGap +
                   link.horizontalAdvance(_retryText) + link.horizontalAdvance(_discardText);
}

void MessageRowDelegate::setTexts(const QString& edited, const QString& notSent, const QString& retry,
                                  const QString& discard) {
    if (edited == _editedText && notSent == _notSentText && retry == _retryText && discard == _discardText) return;
    _editedText = edited;
    _notSentText = notSent;
    _retryText = retry;
    _discardText = discard;
    _updateMarkWidths();
    // Only the marks changed their width: the other rows keep their heights, and rows never measured hold nothing.
    for (int row = 0; _holding && row < int(_rows.size()); ++row) {
        const RowCache& c = _rows[std::size_t(row)];
        if (c.width < 0 && !c.detail) continue;
        if (_model.messageAt(row).editedAt || _model.failedAt(row)) forget(row);
    }
}

void MessageRowDelegate::setRowWidth(int width) {
    if (width == _width) return;
    _width = width;
    // The mean is of the heights at the current width.
    _measuredSum = 0;
    _measuredCount = 0;
    if (!_holding) return;
    for (const RowCache& c : _rows) {
        if (c.width == _width) {
            _measuredSum += c.height;
            ++_measuredCount;
        }
    }
}

void MessageRowDelegate::setEndSpace(int pixels) {
    if (pixels == _endSpace) return;
    _endSpace = pixels;
}

const MessageRowDelegate::Geometry& MessageRowDelegate::geometry(int row) const {
    return *_laidOutRow(row, false).geometry;
}

MessageRowDelegate::Detail& MessageRowDelegate::_laidOutRow(int row, bool withText) const {
    RowCache& c = _rows[std::size_t(row)];
    if (!c.detail) c.detail = std::make_unique<Detail>();
    _holding = true;
    Detail& d = *c.detail;
    const int lead = row == 0 ? _endSpace : 0;
    const int trail = row == _model.rowCount() - 1 ? _endSpace : 0;
    const bool current = d.geometry && d.width == _width && d.lead == lead && d.trail == trail;
    if (current && (d.layout || !withText)) return d;
    auto layout = std::make_shared<QTextLayout>();
    const int estimates = _estimates;
    // Let go first: the chips it shares with the message's chip layout are then changed where they are.
    d.geometry.reset();
    d.geometry = std::make_shared<const Geometry>(_computeGeometry(row, *layout));
    // Placed with emoji not measured yet: laid out again in a later frame.
    if (_estimates != estimates)
        _estimatedRows.insert(_model.messageAt(row).id, _widthBatches);
    else if (!_estimatedRows.isEmpty())
        _estimatedRows.remove(_model.messageAt(row).id);
    d.width = _width;
    d.lead = lead;
    d.trail = trail;
    const bool kept = d.layout != nullptr;
    d.layout = std::move(layout);
    if (!kept) _kept.push_back(&d);
    _keepLayout(d);
    return d;
}

void MessageRowDelegate::_dropLayout(Detail& d) const {
    if (!d.layout) return;
    d.layout.reset();
    if (const auto it = std::find(_kept.begin(), _kept.end(), &d); it != _kept.end()) _kept.erase(it);
}

void MessageRowDelegate::_keepLayout(Detail& d) const {
    d.lastPainted = ++_paintClock;
    if (int(_kept.size()) <= kLayoutsKept) return;
    // Too many kept: the older half goes.
    std::sort(_kept.begin(), _kept.end(),
              [](const Detail* a, const Detail* b) { return a->lastPainted < b->lastPainted; });
    const auto middle = _kept.begin() + std::ptrdiff_t(_kept.size() / 2);
    for (auto it = _kept.begin(); it != middle; ++it) (*it)->layout.reset();
    _kept.erase(_kept.begin(), middle);
}

const QPixmap* MessageRowDelegate::_emojiPicture(const QString& emoji, qreal dpr) const {
    // An emoji is drawn (for a colour font: its picture decoded) once, when a chip of it is first drawn; rows are
    // measured with its width alone.
    const QString key = emojiPictureKey(emoji, dpr);
    auto it = _emojiPictures.find(key);
    if (it != _emojiPictures.end()) return &*it;
    const auto width = _emojiWidths.constFind(emoji);
    if (width != _emojiWidths.cend() && _picturesLeft > 0 && !_workInFlight && _picturesQueue.empty()) {
        --_picturesLeft;
        ++_picturesDrawnHere;
        _emojiFrameDue();
        _keepEmojiPicture(key, QPixmap::fromImage(drawChipEmoji(emoji, *width, _chip, _textPrimary, dpr)));
        return &*_emojiPictures.constFind(key);
    }
    // This frame has drawn its share, or many pictures are coming: the emoji thread draws it, and the chip is
    // painted again when it comes.
    if (dpr != _queuedDpr) {
        _picturesQueue.clear();
        _picturesQueued.clear();
        _queuedDpr = dpr;
    }
    if (!_picturesQueued.contains(emoji) && _picturesQueue.size() < std::size_t(kEmojiPicturesKept)) {
        _picturesQueued.insert(emoji);
        _picturesQueue.push_back(emoji);
    }
    _picturesWanted = true;
    _emojiFrameDue();
    return nullptr;
}

void MessageRowDelegate::_keepEmojiPicture(const QString& key, QPixmap picture) const {
    if (_emojiPictures.size() >= kEmojiPicturesKept) _emojiPictures.clear();
    ++_picturesDrawn;
    _emojiPictures.insert(key, std::move(picture));
}

int MessageRowDelegate::_emojiWidth(const QString& emoji) const {
    auto it = _emojiWidths.constFind(emoji);
    if (it != _emojiWidths.cend()) return *it;
    // Measured here while the emoji thread has nothing to do: a new reaction or two costs no frame of waiting.
    if (_widthsLeft > 0 && !_workInFlight && _widthsWanted.empty()) return _measureEmoji(emoji);
    // This turn has measured its share, or many new emoji are coming: the width of the last emoji of its length
    // stands in until the emoji thread has measured it, and the row is laid out again then.
    ++_estimates;
    if (!_widthsQueued.contains(emoji) && _widthsWanted.size() < std::size_t(kEmojiWidthsKept)) {
        _widthsQueued.insert(emoji);
        _widthsWanted.push_back(emoji);
    }
    _emojiFrameDue();
    return _widthBySize.value(emoji.size(), _chipHeight);
}

int MessageRowDelegate::_measureEmoji(const QString& emoji) const {
    const int width = chipEmojiWidth(emoji, _chip);
    _keepEmojiWidth(emoji, width);
    ++_widthsMeasuredHere;
    --_widthsLeft;
    // The next turn has its share again.
    if (!_emojiTurn.isActive()) _emojiTurn.start();
    return width;
}

void MessageRowDelegate::_keepEmojiWidth(const QString& emoji, int width) const {
    if (_emojiWidths.size() >= kEmojiWidthsKept) _emojiWidths.clear();
    _emojiWidths.insert(emoji, width);
    if (_widthBySize.size() >= kEmojiLengthsKept) _widthBySize.clear();
    _widthBySize.insert(emoji.size(), width);
    ++_widthsMeasured;
    // The chip layouts placed with a width standing in for it place its chips again.
    if (_chipLayoutsWaiting > 0) {
        for (ChipLayout& l : _chipLayouts) {
            if (l.waiting > 0) l.arrived.push_back(emoji);
        }
    }
}

void MessageRowDelegate::_startEmojiWork() {
    if (_workInFlight) return;
    if (!_work) _work = std::make_shared<EmojiWork>();
    EmojiWork& work = *_work;
    work.widthsIn.clear();
    work.picturesIn.clear();
    work.widthsOut.clear();
    work.picturesOut.clear();
    // Pictures first: they are of chips in view.
    while (work.picturesIn.size() < std::size_t(kEmojiPicturesPerBatch) && !_picturesQueue.empty()) {
        QString emoji = std::move(_picturesQueue.front());
        _picturesQueue.pop_front();
        _picturesQueued.remove(emoji);
        if (!_emojiPictures.contains(emojiPictureKey(emoji, _queuedDpr))) work.picturesIn.push_back(std::move(emoji));
    }
    while (work.widthsIn.size() < std::size_t(_batchWidths) && !_widthsWanted.empty()) {
        QString emoji = std::move(_widthsWanted.front());
        _widthsWanted.pop_front();
        _widthsQueued.remove(emoji);
        if (!_emojiWidths.contains(emoji)) work.widthsIn.push_back(std::move(emoji));
    }
    _batchWidths = _widthsWanted.empty() ? kEmojiWidthsPerBatch : std::min(2 * _batchWidths, kEmojiWidthsPerBatchMost);
    if (work.widthsIn.empty() && work.picturesIn.empty()) return;
    work.style = _emojiStyle;
    // A font of its own for the emoji thread (a size step makes the copy detach): one shared with the UI thread would
    // have its loaded engines swapped between the two threads' font caches at each use, and hold the thread's engines
    // once that thread has ended.
    work.font = _chip;
    const int chipPixels = _chip.pixelSize();
    work.font.setPixelSize(chipPixels + 1);
    work.font.setPixelSize(chipPixels);
    work.colour = _textPrimary;
    work.dpr = _queuedDpr;
    work.busy.store(true);
    _workInFlight = true;
    // A thread of its own at idle priority: it takes the time the loop and everything else leave. The UI thread never
    // waits for it: it reads the batch once `busy` is down, and the thread deletes itself when it has ended.
    static const bool waitedForAtExit = (qAddPostRoutine(waitForEmojiThreads), true);
    Q_UNUSED(waitedForAtExit);
    {
        QMutexLocker lock(&emojiThreads().mutex);
        ++emojiThreads().running;
    }
    QThread* thread = QThread::create([work = _work] {
        for (const QString& emoji : work->widthsIn) {
            if (work->dropped) break;
            work->widthsOut.emplace_back(emoji, chipEmojiWidth(emoji, work->font));
        }
        for (const QString& emoji : work->picturesIn) {
            if (work->dropped) break;
            const int width = chipEmojiWidth(emoji, work->font);
            work->picturesOut.push_back(
                {emoji, width, drawChipEmoji(emoji, width, work->font, work->colour, work->dpr)});
        }
        work->busy.store(false, std::memory_order_release);
        QMutexLocker lock(&emojiThreads().mutex);
        --emojiThreads().running;
        emojiThreads().ended.wakeAll();
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::IdlePriority);
}

MessageRowDelegate::EmojiTaken MessageRowDelegate::_takeEmojiWork() {
    EmojiTaken taken;
    if (!_workInFlight || _work->busy.load(std::memory_order_acquire)) return taken;
    _workInFlight = false;
    EmojiWork& work = *_work;
    // Measured in another chip font or colour than the rows have now: dropped, and asked for again.
    if (work.style != _emojiStyle) return taken;
    // What the UI thread has measured or drawn itself meanwhile stays.
    for (const auto& [emoji, width] : work.widthsOut) {
        if (!_emojiWidths.contains(emoji)) _keepEmojiWidth(emoji, width);
    }
    for (EmojiWork::Picture& picture : work.picturesOut) {
        if (!_emojiWidths.contains(picture.emoji)) _keepEmojiWidth(picture.emoji, picture.width);
        const QString key = emojiPictureKey(picture.emoji, work.dpr);
        if (!_emojiPictures.contains(key)) _keepEmojiPicture(key, QPixmap::fromImage(std::move(picture.image)));
    }
    taken.widths = !work.widthsOut.empty() || !work.picturesOut.empty();
    if (taken.widths) ++_widthBatches;
    taken.pictures = !work.picturesOut.empty();
    return taken;
}

void MessageRowDelegate::_emojiFrameDue() const {
    if (!_emojiFrame.isActive()) _emojiFrame.start();
}

void MessageRowDelegate::_onEmojiFrame() {
    _picturesLeft = kNewEmojiPicturesPerFrame;
    const EmojiTaken taken = _takeEmojiWork();
    _startEmojiWork();
    // The rows placed with emoji not measured then are laid out again with what the emoji thread has measured since
    // (or, when nothing is out, to ask again for what a dropped batch held); one still short of some comes back here.
    // A row laid out since the last widths came (a flood of reactions lays it out every frame) is left as it is.
    std::vector<int> again;
    for (auto it = _estimatedRows.begin(); it != _estimatedRows.end();) {
        if (it.value() == _widthBatches && _workInFlight) {
            ++it;
            continue;
        }
        const int row = _model.rowOf(it.key());
        if (row >= 0) again.push_back(row);
        it = _estimatedRows.erase(it);
    }
    for (const int row : again) {
        forget(row);
        Q_EMIT sizeHintChanged(_model.index(row));
    }
    // Chips drawn without their pictures are painted again once some came; until a frame passes with none wanted
    // or coming, they count as waiting.
    const bool wanted = std::exchange(_picturesWanted, false);
    if ((taken.pictures || (wanted && !_workInFlight)) && _pictureView) _pictureView->update();
    _picturesAwaited = wanted || taken.pictures;
    if (_picturesAwaited || _workInFlight || !_estimatedRows.isEmpty()) _emojiFrameDue();
}

bool MessageRowDelegate::emojiPending() const {
    return _workInFlight || !_widthsWanted.empty() || !_picturesQueue.empty() || !_estimatedRows.isEmpty() ||
           _picturesWanted || _picturesAwaited;
}

const QStaticText& MessageRowDelegate::_countText(qsizetype count) const {
    auto it = _countTexts.constFind(count);
    if (it != _countTexts.cend()) return *it;
    if (_countTexts.size() >= kCountTextsKept) _countTexts.clear();
    QStaticText text(u' ' + QString::number(count));
    text.setTextFormat(Qt::PlainText);
    text.prepare(QTransform(), _chip);
    return *_countTexts.insert(count, std::move(text));
}

int MessageRowDelegate::_chipWidth(const QString& emoji, qsizetype count) const {
    // The count is digits of one width.
    return _emojiWidth(emoji) + _spaceWidth + countDigits(count) * _digitWidth + 2 * kChipPadding;
}

MessageRowDelegate::LongText* MessageRowDelegate::_longTextEntry(const ChatMessage& m) const {
    if (m.plaintext.size() <= LongTextLines::kLongText) return nullptr;
    for (LongText& kept : _longTexts) {
        if (kept.messageId != m.id) continue;
        // The same text (shared, or equal after a reload) keeps the lines found.
        const QString& text = kept.lines->text();
        if (text.constData() == m.plaintext.constData() || text == m.plaintext) return &kept;
    }
    return nullptr;
}

LongTextLines* MessageRowDelegate::_longTextFound(const ChatMessage& m) const {
    LongText* kept = _longTextEntry(m);
    return kept ? kept->lines.get() : nullptr;
}

LongTextLines& MessageRowDelegate::_longTextOf(const ChatMessage& m, qreal width) const {
    LongText* kept = _longTextEntry(m);
    if (!kept || kept->base != _body) {
        std::erase_if(_longTexts, [&](const LongText& old) { return old.messageId == m.id; });
        if (_longTexts.size() >= kLongTextsKept) _longTexts.erase(_longTexts.begin());
        _longTexts.push_back(
            {m.id, _body, std::make_unique<LongTextLines>(m.plaintext, emoji_text::fontFor(m.plaintext, _body))});
        kept = &_longTexts.back();
    }
    LongTextLines* lines = kept->lines.get();
    lines->setWidth(width);
    // The first slice at once, so the first screen of it is drawn with the row; the rest a slice per turn.
    if (lines->lines().empty()) {
        ++_layoutsBuilt;
        lines->extend();
    }
    if (!lines->complete()) _continueLongTexts();
    return *lines;
}

int MessageRowDelegate::longTextsPending() const {
    return int(std::count_if(_longTexts.begin(), _longTexts.end(),
                             [](const LongText& kept) { return !kept.lines->complete(); }));
}

void MessageRowDelegate::_continueLongTexts() const {
    if (_longTextsPending) return;
    _longTextsPending = true;
    QTimer::singleShot(0, const_cast<MessageRowDelegate*>(this), [this] {
        _longTextsPending = false;
        // One slice per turn, of the first text still short of its end.
        for (auto it = _longTexts.begin(); it != _longTexts.end(); ++it) {
            if (it->lines->complete()) continue;
            const int row = _model.rowOf(it->messageId);
            if (row < 0) {
                _longTexts.erase(it);
                _continueLongTexts();
                return;
            }
            it->lines->extend();
            if (!it->lines->complete()) _continueLongTexts();
            // The row's height and geometry follow the lines found: measured again by the list.
            auto* self = const_cast<MessageRowDelegate*>(this);
            self->forget(row);
            Q_EMIT self->sizeHintChanged(_model.index(row));
            return;
        }
    });
}

MessageRowDelegate::Geometry MessageRowDelegate::_computeGeometry(int row, QTextLayout& layout) const {
    const ChatMessage& m = _model.messageAt(row);
    const bool own = _model.isOwn(m);
    const bool bubble = _tokens.bubbleStyle && own;
    const bool header = _model.showHeaderAt(row) && !bubble;
    const ChatMessage* target = _model.replyTargetAt(row);
    const int padV = int(std::lround(4 * _tokens.messageDensity));

    const int lead = row == 0 ? _endSpace : 0;
    const int trail = row == _model.rowCount() - 1 ? _endSpace : 0;

    Geometry g;
    g.bubble = bubble;
    g.contentTop = lead + padV;
    const int left = kInset + kAvatar + kAvatarGap;
    const int right = _width - kInset - (bubble ? kBubbleEndGap : 0);
    const int maxWidth = std::max(48, right - (bubble ? kInset : left));
    int y = g.contentTop;
    auto place = [&](int w, int h) { return bubble ? QRect(right - w, y, w, h) : QRect(left, y, w, h); };

    if (target) {
        const int textWidth = QFontMetrics(_small).horizontalAdvance(replyLineText(target->plaintext));
        const int w = std::min({kReplyIconSize + 4 + textWidth, kReplyLineMax, maxWidth});
        g.replyLine = place(w, std::max(_smallLine, kReplyIconSize));
        y += g.replyLine.height() + 2;
    }
    if (header) {
        const QString time = chat_rows::timeText(m.createdAt);
        const int timeWidth = QFontMetrics(_small).horizontalAdvance(time);
        const int nameWidth =
            std::min(int(std::ceil(QFontMetricsF(_name).horizontalAdvance(_authorFor(m.authorId).name))),
                     std::max(0, maxWidth - timeWidth - 8));
        g.name = QRect(left, y, nameWidth, _nameLine);
        g.time = QRect(left + nameWidth + 8, y + (_nameLine - _smallLine), timeWidth, _smallLine);
        y += _nameLine + 2;
    }

    const int padH = _tokens.bubbleStyle ? 12 : 0;
    const int padBox = _tokens.bubbleStyle ? 8 : 0;
    const int textMax = std::max(16, maxWidth - 2 * padH);
    qreal textHeight = 0, widest = 0, last = 0, lastTop = 0, lastHeight = QFontMetrics(_body).height();
    if (m.plaintext.size() > LongTextLines::kLongText) {
        // Found a slice per turn from the top; until the last is in, the rest of the height is an estimate.
        LongTextLines& lines = _longTextOf(m, textMax);
        textHeight = lines.estimatedHeight();
        widest = lines.complete() ? lines.widest() : textMax;
        if (lines.complete() && !lines.lines().empty()) {
            const LongTextLines::Line& end = lines.lines().back();
            last = end.width;
            lastTop = end.top;
            lastHeight = end.height;
        } else {
            lastTop = std::max<qreal>(0, textHeight - lastHeight);
        }
    } else {
        ++_layoutsBuilt;
        // The shaped glyphs stay with the layout (Qt drops them after laying out by default), so painting the row
        // again shapes nothing.
        layout.setCacheEnabled(true);
        layout.setText(m.plaintext);
        layout.setFont(emoji_text::fontFor(m.plaintext, _body));
        layout.setFormats(emoji_text::presentationFormats(m.plaintext));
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

    const QFontMetrics tinyMetrics(_tiny);
    const int editedWidth = m.editedAt ? kMarkerGap + tinyMetrics.horizontalAdvance(_editedText) : 0;
    const int spinnerWidth = m.pending ? kMarkerGap + kSpinner : 0;
    const bool failed = _model.failedAt(row);
    const int notSentWidth = failed ? kMarkerGap + 12 + 2 + tinyMetrics.horizontalAdvance(_notSentText) : 0;
    const QFontMetrics linkMetrics(_link);
    const int retryWidth = failed ? kLinkGap + linkMetrics.horizontalAdvance(_retryText) : 0;
    const int discardWidth = failed ? kLinkGap + linkMetrics.horizontalAdvance(_discardText) : 0;
    const int markers = editedWidth + spinnerWidth + notSentWidth + retryWidth + discardWidth;
    qreal markerX = last, markerTop = lastTop, markerHeight = lastHeight;
    qreal blockWidth = widest;
    if (markers > 0) {
        if (last + markers > textMax) {
            // Too long for the last line: the marks start a line of their own.
            markerX = 0;
            markerTop = textHeight;
            markerHeight = std::max(_tinyLine, 12);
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
        g.edited = QRect(x + kMarkerGap, markerMid - _tinyLine / 2, editedWidth - kMarkerGap, _tinyLine);
        x += editedWidth;
    }
    if (spinnerWidth) {
        g.spinner = QRect(x + kMarkerGap, markerMid - kSpinner / 2, kSpinner, kSpinner);
        x += spinnerWidth;
    }
    if (notSentWidth) {
        g.notSent = QRect(x + kMarkerGap, markerMid - _tinyLine / 2, notSentWidth - kMarkerGap, _tinyLine);
        x += notSentWidth;
        const int linkLine = linkMetrics.height();
        g.retry = QRect(x + kLinkGap, markerMid - linkLine / 2, retryWidth - kLinkGap, linkLine);
        x += retryWidth;
        g.discard = QRect(x + kLinkGap, markerMid - linkLine / 2, discardWidth - kLinkGap, linkLine);
    }
    y = g.box.bottom() + 1;

    if (!m.reactions->empty()) {
        y += kChipGap;
        g.chips = _layOutChips(m, y, left, right, maxWidth, bubble);
        y = g.chips.back().second.top() + _chipHeight;
    }
    if (header) g.avatar = QRect(kInset, g.contentTop, kAvatar, kAvatar);
    g.height = std::max(y, header ? g.avatar.bottom() + 1 : 0) + padV + trail;
    return g;
}

const MessageRowDelegate::ChipRects::List& MessageRowDelegate::ChipRects::_list() const {
    static const List none;
    return _chips ? *_chips : none;
}

MessageRowDelegate::ChipRects MessageRowDelegate::_layOutChips(const ChatMessage& m, int top, int left, int right,
                                                               int maxWidth, bool bubble) const {
    if (!_chipLayouts.contains(m.id) && _chipLayouts.size() >= kChipLayoutsKept) {
        _chipLayouts.clear();
        _chipLayoutsWaiting = 0;
    }
    ChipLayout& l = _chipLayouts[m.id];
    const bool waitedBefore = l.waiting > 0;
    if (!l.chips || l.top != top || l.left != left || l.right != right || l.maxWidth != maxWidth ||
        l.bubble != bubble || l.style != _emojiStyle || l.height != _chipHeight || l.space != _spaceWidth ||
        l.digit != _digitWidth) {
        // Laid out for another place or chip font: all of it again.
        l = ChipLayout{};
        l.top = top;
        l.left = left;
        l.right = right;
        l.maxWidth = maxWidth;
        l.style = _emojiStyle;
        l.height = _chipHeight;
        l.space = _spaceWidth;
        l.digit = _digitWidth;
        l.bubble = bubble;
        l.chips = std::make_shared<ChipRects::List>();
    }
    // A geometry still held elsewhere keeps the chips it has.
    if (l.chips.use_count() > 1) l.chips = std::make_shared<ChipRects::List>(*l.chips);
    ChipRects::List& chips = *l.chips;
    std::vector<ChipPlace>& places = l.places;
    const Reactions& now = *m.reactions;
    const std::size_t n = now.size(), was = places.size();
    auto same = [&](std::size_t k, Reactions::const_iterator it) {
        // A chip shares the text of the key it was placed for: most are told the same without reading it.
        const QString& emoji = chips[k].first;
        const bool sameEmoji =
            emoji.constData() == it->first.constData() ? emoji.size() == it->first.size() : emoji == it->first;
        return sameEmoji && places[k].count == qsizetype(it->second.size());
    };
    // The chips that stayed as they were at the start and at the end; the map is changed where it is, so it is
    // compared with what the chips were placed for.
    std::size_t head = 0, tail = 0;
    {
        auto it = now.begin();
        while (head < std::min(n, was) && same(head, it)) ++head, ++it;
        auto back = now.end();
        while (tail < std::min(n, was) - head && same(was - 1 - tail, --back)) ++tail;
    }
    // Chips whose emoji's own width came are placed again.
    // Looked up again: [from, to); the chips after `to` are the ones after `to + was - n` before.
    std::size_t from = n, to = 0;
    if (head < n - tail || n != was) {
        from = head;
        to = n - tail;
    }
    for (const QString& emoji : l.arrived) {
        const auto it = now.find(emoji);
        if (it == now.end()) continue;
        const auto k = std::size_t(it - now.begin());
        from = std::min(from, k);
        to = std::max(to, k + 1);
    }
    l.arrived.clear();
    if (from < to || n != was) {
        const std::size_t toBefore = to + was - n;
        for (std::size_t k = from; k < toBefore; ++k) l.waiting -= places[k].width < 0 ? 1 : 0;
        // The chips after `to` keep their places and widths, moved to their new indices.
        if (n > was) {
            places.insert(places.begin() + std::ptrdiff_t(from), n - was, ChipPlace{});
            chips.insert(chips.begin() + std::ptrdiff_t(from), n - was, ChipRects::Chip{});
        } else if (n < was) {
            places.erase(places.begin() + std::ptrdiff_t(from), places.begin() + std::ptrdiff_t(from + was - n));
            chips.erase(chips.begin() + std::ptrdiff_t(from), chips.begin() + std::ptrdiff_t(from + was - n));
        }
        // From the start of the line of the last chip kept: that line may end otherwise now.
        std::size_t start = std::min(from, n);
        if (start > 0) {
            start = std::min(start - 1, n - 1);
            while (places[start].x != 0) --start;
        }
        int cx = 0, cy = start < from ? chips[start].second.top() : top;
        std::size_t lineFirst = start, k = start;
        auto closeLine = [&](std::size_t end, int lineWidth) {
            // Bubble rows keep their chips at the right edge, like the rest of the column.
            const int base = bubble ? right - lineWidth : left;
            for (std::size_t c = lineFirst; c < end; ++c)
                chips[c].second = QRect(base + places[c].x, cy, std::abs(places[c].width), _chipHeight);
        };
        auto it = now.nth(from);
        bool moved = false;
        for (; k < n; ++k) {
            if (k >= from && k < to) {
                const int estimates = _estimates;
                const auto count = qsizetype(it->second.size());
                const int w = _chipWidth(it->first, count);
                const bool standIn = _estimates != estimates;
                places[k] = ChipPlace{standIn ? -w : w, 0, count};
                chips[k].first = it->first;
                l.waiting += standIn ? 1 : 0;
                ++it;
                ++_chipsLookedUp;
            }
            const int w = std::abs(places[k].width);
            if (cx > 0 && cx + w > maxWidth) {
                closeLine(k, cx - kChipGap);
                lineFirst = k;
                cx = 0;
                cy += _chipHeight + kChipGap;
            }
            // A line of chips as they were starts as it did: the rest of them keep their lines, moved down or up.
            if (cx == 0 && k >= to && places[k].x == 0) {
                if (const int dy = cy - chips[k].second.top(); dy != 0)
                    for (std::size_t c = k; c < n; ++c) chips[c].second.translate(0, dy);
                moved = true;
                break;
            }
            places[k].x = cx;
            cx += w + kChipGap;
        }
        if (!moved) closeLine(n, cx - kChipGap);
        _chipsPlaced += int(k - start);
    }
    if (l.waiting > 0) {
        // Placed with widths standing in: laid out again once theirs come.
        ++_estimates;
        _emojiFrameDue();
        // Nothing is coming for them (a batch dropped): asked for again.
        if (!_workInFlight && _widthsWanted.empty()) {
            for (std::size_t k = 0; k < n; ++k) {
                if (places[k].width < 0) (void)_emojiWidth(chips[k].first);
            }
        }
    }
    _chipLayoutsWaiting += (l.waiting > 0 ? 1 : 0) - (waitedBefore ? 1 : 0);
    return ChipRects(l.chips);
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
    return (row == 0 ? _endSpace : 0) + (row == _model.rowCount() - 1 ? _endSpace : 0);
}

void MessageRowDelegate::_remember(int row, int height) const {
    RowCache& c = _rows[std::size_t(row)];
    if (c.width == _width) {
        _measuredSum -= c.height;
        --_measuredCount;
    }
    c.width = _width;
    c.height = height - endsOf(row);
    _holding = true;
    _measuredSum += c.height;
    ++_measuredCount;
}

bool MessageRowDelegate::isMeasured(int row) const {
    return _rows[std::size_t(row)].width == _width;
}

int MessageRowDelegate::measure(int row) const {
    if (isMeasured(row)) return _rows[std::size_t(row)].height + endsOf(row);
    const int height = _laidOutRow(row, true).geometry->height;
    _remember(row, height);
    return height;
}

int MessageRowDelegate::estimatedHeight() const {
    if (_measuredCount > 0) return int(_measuredSum / _measuredCount);
    // A row of one line with its header.
    const int padV = int(std::lround(4 * _tokens.messageDensity));
    const int padBox = _tokens.bubbleStyle ? 8 : 0;
    return std::max(padV + _nameLine + 2 + _bodyLine + 2 * padBox, kAvatar) + 2 * padV;
}

QSize MessageRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int row = index.row();
    if (row < 0 || row >= int(_rows.size())) return {1, 1};
    return {1, measure(row)};
}

QColor MessageRowDelegate::_bodyTextColor(bool bubble, bool own) const {
    return bubble && own ? argb(fixed_palette::white) : _textPrimary;
}

void MessageRowDelegate::_paintAvatar(QPainter* p, const QRect& r, const QString& authorId, bool own,
                                      const QPalette& palette) const {
    const QColor fallback = own ? _accent : _background3;
    const auto& user = _authorFor(authorId).user;
    UserAvatar::Fields fields;
    fields.radius = kAvatar / 2.0;
    fields.fallbackColor = fallback;
    if (user) fields = UserAvatar::fromUser(*user, fallback, kAvatar / 2.0);
    UserAvatar::paint(*p, r.topLeft(), fields, palette, UserAvatar::pictureFor(fields));
}

void MessageRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int row = index.row();
    const ChatMessage& m = _model.messageAt(row);
    const bool own = _model.isOwn(m);
    Detail& cached = _laidOutRow(row, true);
    _keepLayout(cached);
    // Copies of the shared pointers: keeping layouts may drop the cache's.
    const std::shared_ptr<const Geometry> geometry = cached.geometry;
    const std::shared_ptr<QTextLayout> layout = cached.layout;
    const Geometry& g = *geometry;
    if (!isMeasured(row)) _remember(row, g.height);

    p->save();
    p->translate(option.rect.topLeft());
    p->setRenderHint(QPainter::Antialiasing);

    if (!g.replyLine.isNull()) {
        const QRect icon(g.replyLine.left(), g.replyLine.center().y() - kReplyIconSize / 2, kReplyIconSize,
                         kReplyIconSize);
        p->drawPixmap(icon,
                      MaterialIcon::pixmap(icons::reply, _textMuted, kReplyIconSize, p->device()->devicePixelRatioF()));
        const QRect text = g.replyLine.adjusted(kReplyIconSize + 4, 0, 0, 0);
        p->setFont(_small);
        p->setPen(_textMuted);
        const QString target = replyLineText(_model.replyTargetAt(row)->plaintext);
        // Cut in the font the painter draws with, which the line was measured in.
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(target, Qt::ElideRight, text.width()));
    }
    if (!g.avatar.isNull()) _paintAvatar(p, g.avatar, m.authorId, own, option.palette);
    if (!g.name.isNull()) {
        const Author& author = _authorFor(m.authorId);
        p->setFont(_name);
        p->setPen(author.nameColor.value_or(_textPrimary));
        p->drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter,
                    chat_rows::shownAuthorName(author.name, g.name.width(), _name));
        p->setFont(_small);
        p->setPen(_textMuted);
        p->drawText(g.time, Qt::AlignLeft | Qt::AlignVCenter, chat_rows::timeText(m.createdAt));
    }
    if (_tokens.bubbleStyle) {
        p->setPen(Qt::NoPen);
        p->setBrush(own ? _accent : _background3);
        p->drawRoundedRect(QRectF(g.box), _tokens.cornerRadius, _tokens.cornerRadius);
    }
    p->setPen(_bodyTextColor(_tokens.bubbleStyle, own));
    // Only the lines in view are drawn: a long text costs what its visible part costs.
    QRectF visible = option.rect.translated(-option.rect.topLeft());
    if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget)) {
        visible = visible.intersected(QRectF(view->viewport()->rect().translated(-option.rect.topLeft())));
    }
    if (p->hasClipping()) visible = visible.intersected(p->clipBoundingRect());
    if (LongTextLines* lines = _longTextFound(m))
        lines->draw(p, g.text.topLeft(), visible);
    else
        layout->draw(p, g.text.topLeft(), {}, visible);
    if (!g.edited.isNull()) {
        p->setFont(_tiny);
        p->setPen(_textMuted);
        p->drawText(g.edited, Qt::AlignLeft | Qt::AlignVCenter, _editedText);
    }
    if (!g.spinner.isNull()) {
        p->setPen(QPen(_textMuted, 1.5, Qt::SolidLine, Qt::RoundCap));
        p->setBrush(Qt::NoBrush);
        p->drawArc(QRectF(g.spinner).adjusted(1, 1, -1, -1), -_spinnerPhase * 16, 270 * 16);
    }
    if (!g.notSent.isNull()) {
        const QRect icon(g.notSent.left(), g.notSent.center().y() - 6, 12, 12);
        // On an own accent bubble the red would not show: the mark takes the bubble's text colour.
        const QColor mark = _tokens.bubbleStyle && own ? argb(fixed_palette::white) : _error;
        p->drawPixmap(icon, MaterialIcon::pixmap(icons::errorOutline, mark, 12, p->device()->devicePixelRatioF()));
        p->setFont(_tiny);
        p->setPen(mark);
        p->drawText(g.notSent.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, _notSentText);
        p->setFont(_link);
        p->setPen(_tokens.bubbleStyle && own ? argb(fixed_palette::white) : _accent);
        p->drawText(g.retry, Qt::AlignLeft | Qt::AlignVCenter, _retryText);
        p->drawText(g.discard, Qt::AlignLeft | Qt::AlignVCenter, _discardText);
    }
    if (!g.chips.empty()) {
        const QString me = _state.currentUser ? _state.currentUser->id : QString();
        p->setFont(_chip);
        // The chips are in rows, top to bottom: only those that cross the visible part are drawn.
        const auto firstShown = std::partition_point(
            g.chips.begin(), g.chips.end(), [&](const auto& chip) { return chip.second.bottom() < visible.top(); });
        for (auto it = firstShown; it != g.chips.end() && it->second.top() <= visible.bottom(); ++it) {
            const auto& [emoji, rect] = *it;
            const auto& users = m.reactions->at(emoji);
            const bool mine = !me.isEmpty() && users.contains(me);
            QColor fill = mine ? _accent : _background3;
            if (mine) fill.setAlphaF(0.3f);
            p->setBrush(fill);
            p->setPen(mine ? QPen(_accent, 1) : Qt::NoPen);
            p->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
            // The emoji's picture, then its count. Without its picture yet, the count stands where it will.
            const int x = rect.left() + kChipPadding;
            int pictureWidth = rect.width() - 2 * kChipPadding - _spaceWidth - countDigits(users.size()) * _digitWidth;
            if (const QPixmap* picture = _emojiPicture(emoji, p->device()->devicePixelRatioF())) {
                pictureWidth = int(std::lround(picture->width() / picture->devicePixelRatio()));
                const int pictureHeight = int(std::lround(picture->height() / picture->devicePixelRatio()));
                p->drawPixmap(x, rect.top() + (rect.height() - pictureHeight) / 2, *picture);
            } else if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget)) {
                _pictureView = view->viewport();
            } else {
                _pictureView = const_cast<QWidget*>(option.widget);
            }
            // Laid out once per count, centred as a line of the chip font: hundreds of chips in view cost no text
            // layout each.
            p->setPen(_textPrimary);
            p->drawStaticText(QPointF(x + pictureWidth, rect.top() + (rect.height() - _chipLineF) / 2),
                              _countText(users.size()));
        }
    }
    p->restore();
}
