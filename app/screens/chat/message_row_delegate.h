#pragma once
// Draws one message row of the chat list and answers where its parts are, for the pointer: the reply line, the
// author's avatar, name and time, the text with its edited, pending and not-sent marks, and the reaction chips.
// Own messages in the bubble style sit on the right in accent bubbles without avatar, name or time. A copy that
// never went out carries "Retry" and "Discard" after its not-sent mark.
// Heights are kept per row with the width they were found for, following the model's inserts, removals and changes.
// So is each measured row's geometry, which hit tests and the toolbar's placement read, and the text layout of the
// rows painted last (a bounded number of them): a pointer move or a repaint lays out no text. A very long text has
// its lines found a slice per turn of the loop (`LongTextLines`), its height estimated for the rest until then, and
// only its lines in view laid out for drawing.
// A row not measured at the current width is laid out by the list with one estimate for all such rows
// (`estimatedHeight`, the mean of the rows measured so far), without reading the row: a list of any length costs no
// more to lay out than the rows it shows. Reaction chips are drawn only where they are visible, their label widths
// kept per label.
// Measuring or drawing an emoji the first time costs the colour font's picture decoded (0.4 to 1 ms). While nothing
// else is waiting, a turn of the loop measures a few new ones and a frame draws a few new pictures; the rest go to a
// thread of their own (at idle priority), a batch at a time, taken in at the next frame. A chip whose emoji is not
// measured yet is placed with the width of the last emoji of its length, and its row laid out again in the frame that
// brings the width (in order, so the first chips settle first); a chip without its picture yet shows its count alone
// until then. The chips' counts are laid out once per count.

#include "theme/theme_tokens.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTimer>

#include "models/app_user.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class AppState;
class ChatMessage;
class MessageListModel;
class LongTextLines;
class QTextLayout;
class ThemeProvider;

namespace chat_rows {
// The author's name colour: the stored name colour of the record that AppState has for the user, else none. A stored
// colour with alpha 0 is drawn opaque (the name would be invisible otherwise).
std::optional<QColor> nameColorFor(const AppState& state, const QString& userId);
// The author as a row names them: the shown name of the record, else the first 8 characters of the id.
QString authorName(const AppState& state, const QString& userId);
// The names of a channel's authors as its rows show them (`authorName`), where two would look alike each with
// "#tag" after it, as the member list tells them apart.
QHash<QString, QString> authorNames(const AppState& state, const QStringList& authorIds);
// The author's name as the header draws it in `width` pixels: whole while it fits, else cut with an ellipsis.
QString shownAuthorName(const QString& name, int width, const QFont& font);
// A message's time as a row shows it: hours and minutes in the local time zone.
QString timeText(const QDateTime& createdAt);
// `base` at a pixel size, weight and slant of the chat's type scale.
inline QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal, bool italic = false) {
    QFont f = base;
    // The family is set, not inherited: a painter resolves what a font leaves open from the widget it paints on,
    // and the text would then be drawn in another font than it was measured in.
    f.setFamilies(base.families().isEmpty() ? QStringList{base.family()} : base.families());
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
    ~MessageRowDelegate() override;

    // Takes the colours, corner radius, density and bubble style of `tokens`, with `base` as the body font. True when
    // row heights may have changed (density, bubble style or font); a change of colours keeps them.
    bool setStyle(const ThemeTokens& tokens, const QFont& base);
    // The mark and line of a message that failed to send, in the theme's error red.
    void setErrorColor(const QColor& error) { _error = error; }
    // Texts of the markers in the active language; only the rows that show a marker are measured again.
    void setTexts(const QString& edited, const QString& notSent, const QString& retry = {},
                  const QString& discard = {});
    // The width rows are laid out for (the list's viewport). Heights measured at other widths are kept, each with
    // its width, so they are simply not used.
    void setRowWidth(int width);
    // Space above the first row and below the last; it scrolls with the rows.
    void setEndSpace(int pixels);
    int rowWidth() const { return _width; }
    int endSpace() const { return _endSpace; }
    void forget(int row);
    void forgetAll();
    // Author records are looked up once per author and read again at each change of the state; true when one of
    // them changed what a row shows (name, name colour, avatar), so the rows in view need painting.
    bool refreshAuthors();
    // Measures a row at the current width (once) and gives its height.
    int measure(int row) const;
    bool isMeasured(int row) const;
    // How many rows are measured at the current width.
    int measuredRows() const { return _measuredCount; }
    // The height given to a row not measured at the current width (without the space above the first row and below
    // the last).
    int estimatedHeight() const;
    // The space above the first row and below the last that `row` carries.
    int endsOf(int row) const;

    // A row's reaction chips: each emoji with its pill, in the order of the reactions, line by line. Shared with the
    // chip layout kept for the message, so a row laid out again copies none of them.
    class ChipRects {
    public:
        using Chip = std::pair<QString, QRect>;
        using List = std::vector<Chip>;
        ChipRects() = default;
        explicit ChipRects(std::shared_ptr<const List> chips) : _chips(std::move(chips)) {}
        List::const_iterator begin() const { return _list().begin(); }
        List::const_iterator end() const { return _list().end(); }
        std::size_t size() const { return _list().size(); }
        bool empty() const { return _list().empty(); }
        const Chip& operator[](std::size_t i) const { return _list()[i]; }
        const Chip& front() const { return _list().front(); }
        const Chip& back() const { return _list().back(); }
        friend bool operator==(const ChipRects& a, const ChipRects& b) { return a._list() == b._list(); }

    private:
        const List& _list() const;
        std::shared_ptr<const List> _chips;
    };
    // Where a row's parts are, in the row's own coordinates (0, 0 at its top left).
    struct Geometry {
        int height = 0;
        bool bubble = false;  // own message in the bubble style
        int contentTop = 0;
        QRect avatar;  // empty when the row shows none
        QRect replyLine;
        QRect name, time;  // empty without a header
        QRect box;         // the bubble, or the text block without bubbles
        QRect text;
        QRect edited, spinner, notSent, retry, discard;
        ChipRects chips;
    };
    // The row's geometry at the current width, kept until the row, the width or the style changes.
    const Geometry& geometry(int row) const;
    // How many text layouts the rows have built so far (each costs what its text costs).
    int textLayoutsBuilt() const { return _layoutsBuilt; }
    // How many very long texts are still having their lines found, a slice per turn.
    int longTextsPending() const;
    // How many reaction emoji pictures the rows have drawn so far (one per emoji drawn, while it stays kept), and
    // how many emoji widths they have measured, on the UI thread and the emoji thread together.
    int emojiPicturesDrawn() const { return _picturesDrawn; }
    int emojiWidthsMeasured() const { return _widthsMeasured; }
    // Of those, how many the UI thread did itself: at most this many new emoji measured per turn of the loop, and
    // new pictures drawn per frame.
    int emojiPicturesDrawnHere() const { return _picturesDrawnHere; }
    int emojiWidthsMeasuredHere() const { return _widthsMeasuredHere; }
    // How many chips the rows have placed so far, and of those how many they looked up (emoji width and count): a
    // row laid out again looks up only the chips whose emoji, count or width changed, and places the chips from the
    // line of the first of them up to the first line that starts as it did.
    int chipsPlaced() const { return _chipsPlaced; }
    int chipsLookedUp() const { return _chipsLookedUp; }
    static constexpr int kNewEmojiWidthsPerTurn = 6;
    static constexpr int kNewEmojiPicturesPerFrame = 4;
    // True while some rows are placed with emoji not measured yet, or chips in view wait for their pictures.
    bool emojiPending() const;
    // What lies under `pos` (row coordinates): the author (avatar or name) or a reaction chip.
    struct Hit {
        enum Kind { None, Author, Chip, Retry, Discard } kind = None;
        QString emoji;
    };
    Hit hitTest(int row, QPoint pos) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Angle of the pending spinners, advanced by the list while a pending row is shown.
    void setSpinnerPhase(int degrees) { _spinnerPhase = degrees; }

private:
    struct Author {
        std::optional<AppUser> user;
        QString name;
        std::optional<QColor> nameColor;
    };
    const Author& _authorFor(const QString& userId) const;
    Author _lookUpAuthor(const QString& userId) const;
    void _remember(int row, int height) const;
    QColor _bodyTextColor(bool bubble, bool own) const;
    void _paintAvatar(QPainter* p, const QRect& r, const QString& authorId, bool own, const QPalette& palette) const;

    AppState& _state;
    const MessageListModel& _model;
    ThemeTokens _tokens;
    QColor _accent, _background0, _background3, _textPrimary, _textMuted, _error;
    QFont _body, _name, _small, _tiny, _chip, _link;
    int _smallLine = 0, _tinyLine = 0, _nameLine = 0, _chipHeight = 0;
    QString _editedText, _notSentText, _retryText, _discardText;
    int _width = 600;
    int _spinnerPhase = 0;
    int _endSpace = 8;
    // What a measured row keeps: its geometry at `width`, with the space above and below the row it included, and
    // the text laid out for it (dropped for rows not painted lately; rebuilt when painted again).
    struct Detail {
        std::shared_ptr<const Geometry> geometry;
        int width = -1, lead = 0, trail = 0;
        std::shared_ptr<QTextLayout> layout;
        quint64 lastPainted = 0;
    };
    // One per model row, small: a row never measured holds no more than this. Heights leave out the space above the
    // first row and below the last.
    struct RowCache {
        int width = -1;  // the width `height` holds for; -1: none
        int height = 0;
        std::unique_ptr<Detail> detail;
    };
    Geometry _computeGeometry(int row, QTextLayout& body) const;
    // The cached geometry and text layout of a row, built when missing.
    Detail& _laidOutRow(int row, bool withText) const;
    void _keepLayout(Detail& d) const;
    void _dropLayout(Detail& d) const;
    void _clear(RowCache& c) const;
    int _chipWidth(const QString& emoji, qsizetype count) const;
    // The chips of a message, laid out in lines from `top` in `maxWidth` pixels (from `left`, or against `right` for
    // a bubble), reusing its last layout up to the first chip that changed.
    ChipRects _layOutChips(const ChatMessage& m, int top, int left, int right, int maxWidth, bool bubble) const;
    const QStaticText& _countText(qsizetype count) const;
    int _emojiWidth(const QString& emoji) const;
    // The emoji's picture, or null when it is not drawn yet and this frame has drawn its share.
    const QPixmap* _emojiPicture(const QString& emoji, qreal dpr) const;
    int _measureEmoji(const QString& emoji) const;
    void _keepEmojiWidth(const QString& emoji, int width) const;
    void _keepEmojiPicture(const QString& key, QPixmap picture) const;
    void _emojiFrameDue() const;
    void _onEmojiFrame();
    // Hands the next batch of emoji to the emoji thread when it has none; takes a finished one in.
    void _startEmojiWork();
    struct EmojiTaken {
        bool widths = false, pictures = false;
    };
    EmojiTaken _takeEmojiWork();
    // The rows' fonts from the base font, with their line heights and the widths measured in them.
    void _setFonts(const QFont& base);
    void _updateMarkWidths();
    mutable std::vector<RowCache> _rows;
    // Some row cache holds a height or a layout: false until the first row is measured after a reset or a forgetAll.
    mutable bool _holding = false;
    int _bodyLine = 0, _editedWidth = 0, _failedWidth = 0;
    mutable QHash<QString, Author> _authors;
    // The rows whose text layout is kept, oldest painted first when they are let go.
    mutable std::vector<Detail*> _kept;
    // How many rows each author has, and the names of all of them told apart from each other.
    QHash<QString, int> _authorRows;
    QHash<QString, QString> _authorNames;
    void _countAuthors(int first, int last, int by);
    // Takes the rows per author that the model's timeline keeps (after a reset), and the names that follow.
    void _takeAuthorRows();
    // The authors' names again; the rows are measured again when one of them changed.
    void _renameAuthors();
    bool _nameAuthors();
    mutable int _layoutsBuilt = 0;
    mutable int _picturesDrawn = 0;
    mutable quint64 _paintClock = 0;
    // Heights measured at the current width and style, for the estimate.
    mutable qint64 _measuredSum = 0;
    mutable int _measuredCount = 0;
    mutable QHash<QString, QPixmap> _emojiPictures;
    // The lines of the very long texts measured last, by message; a row laid out again (a reaction, a new width)
    // keeps what its text has found.
    struct LongText {
        QString messageId;
        QFont base;  // the body font the lines were found in
        std::unique_ptr<LongTextLines> lines;
    };
    static constexpr std::size_t kLongTextsKept = 4;
    mutable std::vector<LongText> _longTexts;
    mutable bool _longTextsPending = false;
    LongText* _longTextEntry(const ChatMessage& m) const;
    LongTextLines* _longTextFound(const ChatMessage& m) const;
    LongTextLines& _longTextOf(const ChatMessage& m, qreal width) const;
    void _continueLongTexts() const;
    mutable QHash<QString, int> _emojiWidths;
    mutable QHash<qsizetype, QStaticText> _countTexts;
    // The chip layout kept per message (the messages laid out lately): what each chip was placed for and where, so
    // widths coming in or a reaction changing move only the chips after the first one that changed. A chip placed
    // with a width standing in keeps it until its emoji's own width comes.
    struct ChipPlace {
        int width = 0;  // negative: standing in for a width not measured yet
        int x = 0;      // from the start of its line; 0 starts a line
        qsizetype count = 0;
    };
    struct ChipLayout {
        int top = 0, left = 0, right = 0, maxWidth = 0, style = -1, height = 0, space = 0, digit = 0;
        bool bubble = false;
        std::vector<ChipPlace> places;
        std::shared_ptr<ChipRects::List> chips;
        int waiting = 0;  // chips placed with a width standing in
        // Emoji of waiting chips whose widths came since the layout.
        std::vector<QString> arrived;
    };
    mutable QHash<QString, ChipLayout> _chipLayouts;
    mutable int _chipLayoutsWaiting = 0;
    mutable int _chipsPlaced = 0, _chipsLookedUp = 0;
    qreal _chipLineF = 0;
    // The last width measured for an emoji of each length, given to one not measured yet.
    mutable QHash<qsizetype, int> _widthBySize;
    // Emoji waiting to be measured, in the order their chips come, and pictures waiting to be drawn (at `_queuedDpr`),
    // for the emoji thread.
    mutable std::deque<QString> _widthsWanted, _picturesQueue;
    mutable QSet<QString> _widthsQueued, _picturesQueued;
    mutable qreal _queuedDpr = 1;
    // The rows placed with emoji not measured, by message, with the number of batches of widths taken in by then.
    mutable QHash<QString, quint64> _estimatedRows;
    quint64 _widthBatches = 0;
    mutable int _estimates = 0;
    mutable int _widthsLeft = kNewEmojiWidthsPerTurn;
    mutable int _picturesLeft = kNewEmojiPicturesPerFrame;
    mutable int _widthsMeasured = 0, _widthsMeasuredHere = 0, _picturesDrawnHere = 0;
    mutable bool _picturesWanted = false, _picturesAwaited = false;
    // Where chips were drawn without their pictures: painted again when they come.
    mutable QPointer<QWidget> _pictureView;
    // The batch out (shared with its thread, which holds it until done), and the chip font and colour it is
    // for: what comes back for another is dropped.
    struct EmojiWork;
    std::shared_ptr<EmojiWork> _work;
    bool _workInFlight = false;
    int _batchWidths = 48;
    int _emojiStyle = 0;
    // The next turn (a new share of widths) and the next frame (a new share of pictures, the emoji thread's batch taken
    // in).
    mutable QTimer _emojiTurn, _emojiFrame;
    int _digitWidth = 7, _spaceWidth = 4;
};
