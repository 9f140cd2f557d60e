#include "screens/chat/message_list_view.h"

#include "screens/chat/message_list_model.h"
#include "screens/chat/message_row_delegate.h"
#include "screens/chat/message_toolbar.h"
#include "widgets/network_image_cache.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int kToolbarRight = 8;
constexpr int kToolbarAbove = 4;
constexpr int kSpinnerTickMs = 80;
// Changed rows are measured again at most this often.
constexpr int kFrameMs = 16;
}  // namespace

MessageListView::MessageListView(MessageListModel& model, MessageRowDelegate& delegate, QWidget* parent)
    : QAbstractItemView(parent), _model(model), _delegate(delegate) {
    setObjectName(QStringLiteral("chat_message_list"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setAutoScroll(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover, false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("#chat_message_list { background: transparent; border: none; }"));
    verticalScrollBar()->setSingleStep(24);
    setItemDelegate(&_delegate);
    // Lays the rows out (reset), with estimates: no row is read before it is shown.
    setModel(&_model);

    _toolbar = new MessageToolbar(viewport());
    _toolbar->hide();
    _toolbar->installEventFilter(this);
    connect(_toolbar, &MessageToolbar::reactClicked, this, [this] { _forToolbar(&MessageListView::reactRequested); });
    connect(_toolbar, &MessageToolbar::replyClicked, this, [this] { _forToolbar(&MessageListView::replyRequested); });
    connect(_toolbar, &MessageToolbar::editClicked, this, [this] { _forToolbar(&MessageListView::editRequested); });
    connect(_toolbar, &MessageToolbar::deleteClicked, this, [this] { _forToolbar(&MessageListView::deleteRequested); });

    connect(&_model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { _onRowsRemoved(first, last); });
    _frame.setSingleShot(true);
    _frame.setInterval(kFrameMs);
    connect(&_frame, &QTimer::timeout, this, [this] {
        _settle();
        _watchPending();
        viewport()->update();
        _placeToolbar();
    });
    _spinner.setInterval(kSpinnerTickMs);
    connect(&_spinner, &QTimer::timeout, this, [this] {
        _phase = (_phase + 30) % 360;
        _delegate.setSpinnerPhase(_phase);
        viewport()->update();
    });
    // Avatars drawn with their fallback get their picture once it has loaded.
    connect(&NetworkImageCache::shared(), &NetworkImageCache::loaded, viewport(), [this] { viewport()->update(); });
}

// ---- Heights ----

int MessageListView::_topOf(int row) const {
    qint64 sum = qint64(row) * _estimate;
    for (int i = row; i > 0; i -= i & -i) sum += _tree[std::size_t(i)];
    return int(sum);
}

int MessageListView::_rowAtY(int y) const {
    const int n = _rows();
    if (y < 0 || n == 0) return -1;
    // Descends the tree: `pos` rows end at or above y.
    int pos = 0;
    qint64 above = 0;
    int step = 1;
    while (step * 2 <= n) step *= 2;
    for (; step > 0; step /= 2) {
        const int next = pos + step;
        if (next > n) continue;
        const qint64 span = qint64(step) * _estimate + _tree[std::size_t(next)];
        if (above + span <= y) {
            pos = next;
            above += span;
        }
    }
    return pos < n ? pos : -1;
}

void MessageListView::_setHeight(int row, int height) {
    const int change = height - _heightAt(row);
    if (change == 0) return;
    _delta[std::size_t(row)] += change;
    const int n = _rows();
    for (int i = row + 1; i <= n; i += i & -i) _tree[std::size_t(i)] += change;
}

int MessageListView::_heightFor(int row) const {
    return _delegate.isMeasured(row) ? _delegate.measure(row) : _estimate + _delegate.endsOf(row);
}

void MessageListView::_buildTree() const {
    const int n = _rows();
    _tree.assign(std::size_t(n) + 1, 0);
    for (int i = 1; i <= n; ++i) _tree[std::size_t(i)] += _delta[std::size_t(i - 1)];
    for (int i = 1; i <= n; ++i) {
        const int parent = i + (i & -i);
        if (parent <= n) _tree[std::size_t(parent)] += _tree[std::size_t(i)];
    }
}

void MessageListView::_rebuild() const {
    _needsRebuild = false;
    const int n = _model.rowCount();
    _rowsPlaced += n;
    _estimate = std::max(1, _delegate.estimatedHeight());
    _delta.assign(std::size_t(n), 0);
    if (_delegate.measuredRows() == 0) {
        // None measured at this width (a list just opened): every row has the estimate, and only the two ends
        // differ, by their space; nothing is read row by row.
        _tree.assign(std::size_t(n) + 1, 0);
        auto add = [&](int row, int change) {
            _delta[std::size_t(row)] += change;
            for (int i = row + 1; i <= n; i += i & -i) _tree[std::size_t(i)] += change;
        };
        if (n > 0) add(0, _delegate.endsOf(0));
        if (n > 1) add(n - 1, _delegate.endsOf(n - 1));
        return;
    }
    // Only rows measured at this width differ from the estimate (and the two ends by their space).
    for (int row = 0; row < n; ++row) {
        if (_delegate.isMeasured(row)) _delta[std::size_t(row)] = _delegate.measure(row) - _estimate;
    }
    if (n > 0) {
        if (!_delegate.isMeasured(0)) _delta[0] += _delegate.endsOf(0);
        if (n > 1 && !_delegate.isMeasured(n - 1)) _delta[std::size_t(n - 1)] += _delegate.endsOf(n - 1);
    }
    _buildTree();
}

void MessageListView::_refreshEnds(std::initializer_list<int> rows) {
    for (const int row : rows) {
        if (row >= 0 && row < _rows()) _setHeight(row, _heightFor(row));
    }
}

void MessageListView::reset() {
    _needsRebuild = true;
    QAbstractItemView::reset();
    _anchorRow = -1;
    _setHovered({});
    _settingValue = true;
    verticalScrollBar()->setValue(0);
    _settingValue = false;
    _spinner.stop();
    scheduleDelayedItemsLayout();
}

void MessageListView::rowsInserted(const QModelIndex& parent, int first, int last) {
    QAbstractItemView::rowsInserted(parent, first, last);
    const int count = last - first + 1;
    if (_anchorRow >= first) _anchorRow += count;
    // Not laid out yet: the layout to come takes the new rows.
    if (_needsRebuild) return;
    _rowsPlaced += count;
    // New rows take the estimate the layout was made with (the delegate's may have moved since).
    if (first == _rows()) {
        // At the end: each row joins the tree on its own.
        for (int row = first; row <= last; ++row) {
            _delta.push_back(0);
            const int i = row + 1;
            int node = 0;
            for (int j = i - 1; j > i - (i & -i); j -= j & -j) node += _tree[std::size_t(j)];
            _tree.push_back(node);
        }
    } else {
        _delta.insert(_delta.begin() + first, std::size_t(count), 0);
        _buildTree();
        _rowsPlaced += _rows();
    }
    _refreshEnds({0, first - 1, first, last, _rows() - 1});
    updateGeometries();
    _restoreAnchor();
    _scheduleFrame();
    _watchPending();
    _placeToolbar();
}

void MessageListView::_onRowsRemoved(int first, int last) {
    const int count = last - first + 1;
    const int rowsAfter = _model.rowCount();
    if (_anchorRow > last) {
        _anchorRow -= count;
    } else if (_anchorRow >= first) {
        // The top row went: the one after the gap takes its place.
        _anchorRow = first < rowsAfter ? first : rowsAfter - 1;
    }
    if (!_hoveredId.isEmpty() && _model.rowOf(_hoveredId) < 0) _setHovered({});
    if (_needsRebuild) return;
    if (last + 1 == _rows()) {
        // At the end: the tree's nodes before it do not cover it.
        _delta.resize(std::size_t(first));
        _tree.resize(std::size_t(first) + 1);
    } else {
        _delta.erase(_delta.begin() + first, _delta.begin() + last + 1);
        _buildTree();
        _rowsPlaced += _rows();
    }
    _refreshEnds({0, first - 1, first, _rows() - 1});
    updateGeometries();
    _restoreAnchor();
    _scheduleFrame();
    _watchPending();
    _placeToolbar();
}

void MessageListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>&) {
    // The delegate dropped what it had of these rows; the rows in view are measured again with the next frame, the
    // others when they come into view.
    _scheduleFrame();
    _watchPending();
    if (!_hoveredId.isEmpty()) {
        const int row = _model.rowOf(_hoveredId);
        if (row >= topLeft.row() && row <= bottomRight.row()) _updateToolbar();
    }
}

void MessageListView::_scheduleFrame() {
    if (!_frame.isActive()) _frame.start();
}

void MessageListView::relayout() {
    _needsRebuild = true;
    scheduleDelayedItemsLayout();
    _placeToolbar();
}

void MessageListView::doItemsLayout() {
    // A list not shown is laid out when it is (or when asked where a row is).
    if (!isVisible()) return;
    _ensureLaidOut();
    _frame.stop();
    _settle();
    QAbstractItemView::doItemsLayout();
    _placeToolbar();
}

void MessageListView::_settle() {
    if (_settling) return;
    _ensureLaidOut();
    if (!isVisible()) {
        // Measured once shown, at the width it is shown with.
        updateGeometries();
        return;
    }
    _settling = true;
    const int n = _rows();
    const int value = verticalScrollBar()->value();
    // The rows that are in view, and as many again below: measured now, so they are laid out as drawn.
    const int reach = 2 * std::max(1, viewport()->height());
    int row = _anchorRow >= 0 && _anchorRow < n ? _anchorRow : std::max(0, _rowAtY(value));
    for (int y = _topOf(row) - value; row < n && y < reach; ++row) {
        const int height = _delegate.measure(row);
        _setHeight(row, height);
        ++_rowsPlaced;
        y += height;
    }
    updateGeometries();
    _restoreAnchor();
    _settling = false;
}

void MessageListView::_restoreAnchor() {
    _ensureLaidOut();
    if (_anchorRow < 0 || _anchorRow >= _rows()) return;
    _settingValue = true;
    verticalScrollBar()->setValue(_topOf(_anchorRow) - _anchorOffset);
    _settingValue = false;
}

void MessageListView::_noteAnchor() {
    _ensureLaidOut();
    _anchorRow = -1;
    const int value = verticalScrollBar()->value();
    if (value <= 0) return;
    _anchorRow = _rowAtY(value);
    if (_anchorRow >= 0) _anchorOffset = _topOf(_anchorRow) - value;
}

int MessageListView::verticalOffset() const {
    return verticalScrollBar()->value();
}

void MessageListView::updateGeometries() {
    _ensureLaidOut();
    const int page = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    _settingValue = true;
    bar->setRange(0, std::max(0, _total() - page));
    _settingValue = false;
    bar->setPageStep(page);
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

QRect MessageListView::visualRect(const QModelIndex& index) const {
    _ensureLaidOut();
    if (!index.isValid() || index.row() >= _rows()) return {};
    const int row = index.row();
    return {0, _topOf(row) - verticalOffset(), viewport()->width(), _heightAt(row)};
}

QModelIndex MessageListView::indexAt(const QPoint& point) const {
    _ensureLaidOut();
    if (point.x() < 0 || point.x() >= viewport()->width()) return {};
    const int row = _rowAtY(point.y() + verticalOffset());
    return row < 0 ? QModelIndex() : _model.index(row);
}

void MessageListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    _ensureLaidOut();
    if (!index.isValid() || index.row() >= _rows()) return;
    const QRect rect = visualRect(index);
    const int page = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    int value = bar->value();
    switch (hint) {
        case PositionAtTop:
            value += rect.top();
            break;
        case PositionAtBottom:
            value += rect.bottom() + 1 - page;
            break;
        case PositionAtCenter:
            value += rect.center().y() - page / 2;
            break;
        case EnsureVisible:
            if (rect.top() < 0) {
                value += rect.top();
            } else if (rect.bottom() >= page) {
                value += std::min(rect.top(), rect.bottom() + 1 - page);
            }
            break;
    }
    bar->setValue(value);
}

void MessageListView::paintEvent(QPaintEvent* event) {
    // A layout still to come is done first, so no row is drawn with an estimate.
    if (_needsRebuild) doItemsLayout();
    const int n = _rows();
    if (n == 0) return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QRect area = event->rect();
    const int value = verticalOffset();
    int row = _rowAtY(value + std::max(0, area.top()));
    if (row < 0) return;
    bool remeasured = false;
    for (int top = _topOf(row) - value; row < n && top <= area.bottom(); ++row) {
        const int height = _heightAt(row);
        option.rect = QRect(0, top, viewport()->width(), height);
        _delegate.paint(&painter, option, _model.index(row));
        // A row drawn with an estimate is placed again with its measured height in the next frame.
        if (_delegate.measure(row) != height) remeasured = true;
        top += height;
    }
    if (remeasured) _scheduleFrame();
}

void MessageListView::_watchPending() {
    // Only a pending row in view turns the spinner: the rows in view are looked at, not the list.
    _ensureLaidOut();
    bool pending = false;
    const int n = _rows();
    const int value = verticalOffset();
    for (int row = std::max(0, _rowAtY(value)); row < n && !pending; ++row) {
        if (_topOf(row) - value >= viewport()->height()) break;
        pending = _model.messageAt(row).pending;
    }
    if (pending && !_spinner.isActive()) _spinner.start();
    if (!pending) _spinner.stop();
}

void MessageListView::_forToolbar(void (MessageListView::*signal)(const QString&)) {
    if (_hoveredId.isEmpty()) return;
    const int row = _model.rowOf(_hoveredId);
    if (row < 0 || !_model.settledAt(row)) return;
    const QString id = _hoveredId;
    Q_EMIT(this->*signal)(id);
}

void MessageListView::_setHovered(const QString& messageId) {
    if (messageId == _hoveredId) return;
    _hoveredId = messageId;
    const int row = messageId.isEmpty() ? -1 : _model.rowOf(messageId);
    if (row < 0) {
        _hoveredId.clear();
        _toolbar->hide();
        return;
    }
    _updateToolbar();
}

void MessageListView::_updateToolbar() {
    const int row = _hoveredId.isEmpty() ? -1 : _model.rowOf(_hoveredId);
    if (row < 0 || !_model.settledAt(row)) {
        _toolbar->hide();
        return;
    }
    _toolbar->setOwn(_model.isOwn(_model.messageAt(row)));
    _placeToolbar();
    _toolbar->show();
    _toolbar->raise();
}

void MessageListView::_placeToolbar() {
    if (_hoveredId.isEmpty()) return;
    const int row = _model.rowOf(_hoveredId);
    if (row < 0) {
        _setHovered({});
        return;
    }
    const QRect rect = visualRect(_model.index(row));
    _toolbar->adjustSize();
    const int top = rect.top() + _delegate.geometry(row).contentTop - kToolbarAbove;
    _toolbar->move(rect.right() - kToolbarRight - _toolbar->width() + 1, std::max(0, top));
}

void MessageListView::_pointerAt(QPoint pos) {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) {
        _setHovered({});
        viewport()->unsetCursor();
        return;
    }
    _setHovered(_model.messageAt(index.row()).id);
    const QRect rect = visualRect(index);
    const auto hit = _delegate.hitTest(index.row(), pos - rect.topLeft());
    if (hit.kind == MessageRowDelegate::Hit::None) {
        viewport()->unsetCursor();
    } else {
        viewport()->setCursor(Qt::PointingHandCursor);
    }
}

bool MessageListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        // Moving onto the toolbar stays over the row.
        if (!_toolbar->underMouse()) _setHovered({});
    }
    return QAbstractItemView::viewportEvent(event);
}

bool MessageListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _toolbar && event->type() == QEvent::Leave) {
        const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
        if (!viewport()->rect().contains(pos)) _setHovered({});
    }
    return QAbstractItemView::eventFilter(watched, event);
}

void MessageListView::mouseMoveEvent(QMouseEvent* event) {
    _pointerAt(event->position().toPoint());
}

void MessageListView::mousePressEvent(QMouseEvent* event) {
    // Rows are not selectable; a press only prepares the click.
    event->accept();
}

void MessageListView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void MessageListView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return;
    const int row = index.row();
    const auto hit = _delegate.hitTest(row, pos - visualRect(index).topLeft());
    const ChatMessage& m = _model.messageAt(row);
    if (hit.kind == MessageRowDelegate::Hit::Author) {
        const QString author = m.authorId;
        Q_EMIT authorClicked(author);
    } else if (hit.kind == MessageRowDelegate::Hit::Chip && _model.settledAt(row)) {
        const QString id = m.id;
        Q_EMIT reactionClicked(id, hit.emoji);
    } else if (hit.kind == MessageRowDelegate::Hit::Retry) {
        const QString id = m.id;
        Q_EMIT retryRequested(id);
    } else if (hit.kind == MessageRowDelegate::Hit::Discard) {
        const QString id = m.id;
        Q_EMIT discardRequested(id);
    }
}

void MessageListView::resizeEvent(QResizeEvent* event) {
    const int width = viewport()->width();
    // A new width wraps the texts anew: the rows are placed again (when next needed) with what the delegate has at
    // that width; a new height only shows more or fewer rows.
    if (width != _delegate.rowWidth()) _needsRebuild = true;
    _delegate.setRowWidth(width);
    QAbstractItemView::resizeEvent(event);
    _scheduleFrame();
    _placeToolbar();
}

void MessageListView::showEvent(QShowEvent* event) {
    QAbstractItemView::showEvent(event);
    // What changed while hidden is measured before the next frame is drawn.
    scheduleDelayedItemsLayout();
}

void MessageListView::scrollContentsBy(int, int) {
    if (!_settingValue) {
        _noteAnchor();
        // The rows come into view are measured before they are drawn.
        _settle();
        _watchPending();
    }
    viewport()->update();
    _placeToolbar();
}
