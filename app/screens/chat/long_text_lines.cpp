#include "screens/chat/long_text_lines.h"

#include "widgets/emoji_text.h"

#include <QPainter>

#include <algorithm>

namespace {
qint64 longTextUnits = 0;
int longTextLongestStep = 0;

void countLongTextStep(int units) {
    longTextUnits += units;
    longTextLongestStep = std::max(longTextLongestStep, units);
}
}  // namespace

LongTextLines::LongTextLines(const QString& text, const QFont& font) : _text(text), _font(font) {
    _option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The direction of the whole text, which a slice starting in the middle could not tell by itself.
    _option.setTextDirection(_text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
}

void LongTextLines::setWidth(qreal width) {
    if (width == _width) return;
    _width = width;
    _next = 0;
    _widest = 0;
    _lines.clear();
    _blocks.clear();
}

void LongTextLines::_prepare(QTextLayout& layout, int start, int length) const {
    // The shaped glyphs stay with the layout, so a kept block draws again without shaping.
    layout.setCacheEnabled(true);
    layout.setText(_text.mid(start, length));
    layout.setFont(_font);
    layout.setTextOption(_option);
    // A slice starts at a line start and what is kept of it ends at a line end, never inside an emoji's cluster.
    layout.setFormats(emoji_text::presentationFormats(layout.text()));
}

bool LongTextLines::extend() {
    if (complete() || _width < 0) return false;
    const int size = int(_text.size());
    const int from = _next;
    int length = std::min(kSliceUnits, size - from);
    // A slice never ends between the halves of a surrogate pair.
    if (from + length < size && length > 1 && _text[from + length].isLowSurrogate()) --length;
    const bool toTheEnd = from + length >= size;
    QTextLayout layout;
    _prepare(layout, from, length);
    const qreal top = knownHeight();
    std::vector<Line> found;
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(_width);
        line.setPosition(QPointF(0, y));
        found.push_back({from + line.textStart(), line.textLength(), top + y, line.height(), line.naturalTextWidth()});
        y += line.height();
    }
    layout.endLayout();
    countLongTextStep(length);
    // The last line may end where the slice does rather than where the text breaks: it starts the next slice.
    if (!toTheEnd && found.size() > 1) found.pop_back();
    for (const Line& line : found) _widest = std::max(_widest, line.width);
    _lines.insert(_lines.end(), found.begin(), found.end());
    _next = toTheEnd || found.empty() ? from + length : found.back().start + found.back().length;
    return true;
}

qreal LongTextLines::knownHeight() const {
    return _lines.empty() ? 0 : _lines.back().top + _lines.back().height;
}

qreal LongTextLines::estimatedHeight() const {
    const qreal known = knownHeight();
    if (complete() || _next == 0) return known;
    return known + known * qreal(_text.size() - _next) / qreal(_next);
}

LongTextLines::Block& LongTextLines::_block(int stretch) {
    ++_clock;
    for (Block& b : _blocks) {
        if (b.stretch != stretch) continue;
        b.used = _clock;
        return b;
    }
    if (int(_blocks.size()) >= kBlocksKept) {
        _blocks.erase(std::min_element(_blocks.begin(), _blocks.end(),
                                       [](const Block& a, const Block& b) { return a.used < b.used; }));
    }
    const auto startsIn = [](int stretch) {
        return [stretch](const Line& line) { return line.start < stretch * kBlockUnits; };
    };
    const auto first = std::partition_point(_lines.begin(), _lines.end(), startsIn(stretch));
    const auto end = std::partition_point(first, _lines.end(), startsIn(stretch + 1));
    auto layout = std::make_unique<QTextLayout>();
    if (first != end) {
        const int from = first->start;
        const int to = (end - 1)->start + (end - 1)->length;
        _prepare(*layout, from, to - from);
        layout->beginLayout();
        for (auto it = first; it != end; ++it) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            // Held to the line's measured end; the width is the one the text is aligned in.
            line.setNumColumns(it->length, _width);
            line.setPosition(QPointF(0, it->top));
        }
        layout->endLayout();
        countLongTextStep(to - from);
    }
    _blocks.push_back({stretch, std::move(layout), _clock});
    return _blocks.back();
}

void LongTextLines::draw(QPainter* painter, QPointF at, const QRectF& visible) {
    if (_lines.empty()) return;
    const qreal top = visible.top() - at.y(), bottom = visible.bottom() - at.y();
    const auto firstShown = std::partition_point(_lines.begin(), _lines.end(),
                                                 [&](const Line& line) { return line.top + line.height <= top; });
    const auto endShown =
        std::partition_point(firstShown, _lines.end(), [&](const Line& line) { return line.top < bottom; });
    if (firstShown == endShown) return;
    const int first = firstShown->start / kBlockUnits;
    const int last = (endShown - 1)->start / kBlockUnits;
    for (int stretch = first; stretch <= last; ++stretch) _block(stretch).layout->draw(painter, at, {}, visible);
}

qint64 LongTextLines::unitsLaidOut() {
    return longTextUnits;
}

int LongTextLines::longestStep() {
    return longTextLongestStep;
}

void LongTextLines::resetCounts() {
    longTextUnits = 0;
    longTextLongestStep = 0;
}
