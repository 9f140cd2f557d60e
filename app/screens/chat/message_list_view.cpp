#include "screens/chat/message_list_view.h"

#include "screens/chat/message_list_model.h"
#include "screens/chat/message_row_delegate.h"
#include "screens/chat/message_toolbar.h"
#include "widgets/network_image_cache.h"

#include <QMouseEvent>
#include <QScrollBar>

namespace {
constexpr int kToolbarRight = 8;
constexpr int kToolbarAbove = 4;
constexpr int kSpinnerTickMs = 80;
}  // namespace

MessageListView::MessageListView(MessageListModel& model, MessageRowDelegate& delegate, QWidget* parent)
    : QListView(parent), _model(model), _delegate(delegate) {
    setObjectName(QStringLiteral("chat_message_list"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list lays its rows out again itself when the width changes (resizeEvent); the rows wrap their own text.
    setResizeMode(QListView::Fixed);
    setWordWrap(false);
    setUniformItemSizes(false);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover, false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    verticalScrollBar()->setSingleStep(24);
    setItemDelegate(&_delegate);
    setModel(&_model);

    _toolbar = new MessageToolbar(viewport());
    _toolbar->hide();
    _toolbar->installEventFilter(this);
    connect(_toolbar, &MessageToolbar::reactClicked, this, [this] { _forToolbar(&MessageListView::reactRequested); });
    connect(_toolbar, &MessageToolbar::replyClicked, this, [this] { _forToolbar(&MessageListView::replyRequested); });
    connect(_toolbar, &MessageToolbar::editClicked, this, [this] { _forToolbar(&MessageListView::editRequested); });
    connect(_toolbar, &MessageToolbar::deleteClicked, this, [this] { _forToolbar(&MessageListView::deleteRequested); });

    connect(&_model, &QAbstractItemModel::dataChanged, this, &MessageListView::_onRowsChanged);
    connect(&_delegate, &MessageRowDelegate::rowsRemeasured, this, [this] { scheduleDelayedItemsLayout(); });
    connect(&_model, &QAbstractItemModel::modelReset, this, [this] {
        _anchorId.clear();
        _setHovered({});
        _watchPending();
    });
    connect(&_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        _watchPending(first, last);
        _placeToolbar();
    });
    connect(&_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (!_hoveredId.isEmpty() && _model.rowOf(_hoveredId) < 0) _setHovered({});
        _placeToolbar();
    });
    _spinner.setInterval(kSpinnerTickMs);
    connect(&_spinner, &QTimer::timeout, this, [this] {
        _phase = (_phase + 30) % 360;
        _delegate.setSpinnerPhase(_phase);
        viewport()->update();
    });
    _watchPending();
    // Avatars drawn with their fallback get their picture once it has loaded.
    connect(&NetworkImageCache::shared(), &NetworkImageCache::loaded, viewport(), [this] { viewport()->update(); });
}

void MessageListView::relayout() {
    scheduleDelayedItemsLayout();
    _placeToolbar();
}

void MessageListView::_noteAnchor() {
    if (_layingOut) return;
    _anchorId.clear();
    if (verticalScrollBar()->value() <= 0) return;
    const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
    if (!top.isValid()) return;
    _anchorId = _model.messageAt(top.row()).id;
    _anchorOffset = visualRect(top).top();
}

void MessageListView::doItemsLayout() {
    const int rows = _model.rowCount();
    const int anchorRow = _anchorId.isEmpty() ? -1 : _model.rowOf(_anchorId);
    // The rows that will be in view, and as many again below: measured now, so they are laid out as drawn.
    const int reach = 2 * std::max(1, viewport()->height());
    int row = std::max(0, anchorRow);
    for (int y = anchorRow >= 0 ? _anchorOffset : 0; row < rows && y < reach; ++row) y += _delegate.measure(row);

    _layingOut = true;
    _delegate.setEstimating(true);
    QListView::doItemsLayout();
    _delegate.setEstimating(false);
    if (anchorRow >= 0) {
        const QRect rect = visualRect(_model.index(anchorRow));
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(rect.top() + bar->value() - _anchorOffset);
    }
    _layingOut = false;
    _noteAnchor();
}

void MessageListView::_onRowsChanged(const QModelIndex& first, const QModelIndex& last) {
    // Heights may have changed (the delegate dropped those of the changed rows); the others make the new layout
    // cheap.
    scheduleDelayedItemsLayout();
    _watchPending(first.row(), last.row());
    if (!_hoveredId.isEmpty()) {
        const int row = _model.rowOf(_hoveredId);
        if (row >= first.row() && row <= last.row()) _updateToolbar();
    }
    _placeToolbar();
}

void MessageListView::_watchPending(int first, int last) {
    // Rows that turn pending are looked at alone; only while the spinner turns does a change look at every row,
    // to stop it with the last pending one. A burst of arriving rows costs no scan of the list per row.
    const int rows = _model.rowCount();
    bool pending = false;
    if (_spinner.isActive() || first < 0) {
        first = 0;
        last = rows - 1;
    }
    for (int row = std::max(0, first); row <= std::min(last, rows - 1) && !pending; ++row)
        pending = _model.messageAt(row).pending;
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
    return QListView::viewportEvent(event);
}

bool MessageListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _toolbar && event->type() == QEvent::Leave) {
        const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
        if (!viewport()->rect().contains(pos)) _setHovered({});
    }
    return QListView::eventFilter(watched, event);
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
    const bool wider = width != _delegate.rowWidth();
    _delegate.setRowWidth(width);
    QListView::resizeEvent(event);
    // A new width wraps the texts anew; a new height only shows more or fewer rows, measured at paint time.
    if (wider) scheduleDelayedItemsLayout();
    _placeToolbar();
}

void MessageListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    _noteAnchor();
    _placeToolbar();
}
