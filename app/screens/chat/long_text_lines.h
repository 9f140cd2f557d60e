#pragma once
// The lines of a very long message text at one width, found from the top a slice of the text at a time, so that no
// turn of the loop shapes more than a slice: a text of a megabyte costs the first turn what its first screen costs.
// Lines break as one layout of the whole text would break them: each slice is laid out from a line start (the
// lines before it do not change where the lines after it break), and a slice's last line, which may end only
// because the slice does, is laid out again as the first of the next slice. Until the last slice is in, the height
// of the rest is estimated from the lines found so far.
// Drawing lays out only the lines in view, in blocks of lines that are kept for the next paint (a few of them), each
// held to the line ends found before, so a drawn line is the line that was measured.
// One layout of the whole text may still break a line a word apart from this, where the font engine's positions
// round differently over its own runs (Qt shapes a long text in runs of a few thousand units); both are layouts of
// the text at that width.

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <memory>
#include <vector>

class QPainter;

class LongTextLines {
public:
    // Texts longer than this (UTF-16 units) take this path; shorter ones are laid out whole.
    static constexpr int kLongText = 4096;
    // At most this many units are laid out by one `extend`.
    static constexpr int kSliceUnits = 4096;
    // Lines are drawn from kept layouts of blocks of lines: the lines that start in one stretch of this many units
    // of the text. Enough blocks are kept for a screen of them.
    static constexpr int kBlockUnits = 2048;
    static constexpr int kBlocksKept = 8;

    struct Line {
        int start = 0;
        int length = 0;
        qreal top = 0;
        qreal height = 0;
        qreal width = 0;  // natural width of its text
    };

    // `font` as the text is drawn in; the emoji runs are found slice by slice, as each is laid out.
    LongTextLines(const QString& text, const QFont& font);

    const QString& text() const { return _text; }
    const QFont& font() const { return _font; }
    // Starts over at `width` unless the lines are of that width already.
    void setWidth(qreal width);
    qreal width() const { return _width; }
    // Lays out the next slice of the text; false when the text was complete already.
    bool extend();
    bool complete() const { return _next >= _text.size(); }
    const std::vector<Line>& lines() const { return _lines; }
    // The height of the lines found, and the same with the estimated height of the rest.
    qreal knownHeight() const;
    qreal estimatedHeight() const;
    // The widest line found so far.
    qreal widest() const { return _widest; }
    // Draws the lines found that cross `visible`, with the top left of the text at `at` (both in the painter's
    // coordinates).
    void draw(QPainter* painter, QPointF at, const QRectF& visible);

    // How many UTF-16 units were laid out in all (lines found and lines drawn), and the most one `extend` or one
    // `draw` laid out.
    static qint64 unitsLaidOut();
    static int longestStep();
    static void resetCounts();

private:
    struct Block {
        int stretch = 0;  // which stretch of the text its lines start in
        std::unique_ptr<QTextLayout> layout;
        quint64 used = 0;
    };
    void _prepare(QTextLayout& layout, int start, int length) const;
    Block& _block(int stretch);

    QString _text;
    QFont _font;
    QTextOption _option;
    qreal _width = -1;
    int _next = 0;  // where the next slice starts
    qreal _widest = 0;
    std::vector<Line> _lines;
    std::vector<Block> _blocks;
    quint64 _clock = 0;
};
