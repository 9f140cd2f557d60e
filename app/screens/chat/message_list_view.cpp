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
    : QListView(parent), model_(model), delegate_(delegate) {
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
    setItemDelegate(&delegate_);
    setModel(&model_);

    toolbar_ = new MessageToolbar(viewport());
    toolbar_->hide();
    toolbar_->installEventFilter(this);
    connect(toolbar_, &MessageToolbar::reactClicked, this, [this] { forToolbar(&MessageListView::reactRequested); });
    connect(toolbar_, &MessageToolbar::replyClicked, this, [this] { forToolbar(&MessageListView::replyRequested); });
    connect(toolbar_, &MessageToolbar::editClicked, this, [this] { forToolbar(&MessageListView::editRequested); });
    connect(toolbar_, &MessageToolbar::deleteClicked, this, [this] { forToolbar(&MessageListView::deleteRequested); });

    connect(&model_, &QAbstractItemModel::dataChanged, this, &MessageListView::onRowsChanged);
    connect(&delegate_, &MessageRowDelegate::rowsRemeasured, this, [this] { scheduleDelayedItemsLayout(); });
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        anchorId_.clear();
        setHovered({});
        watchPending();
    });
    connect(&model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        watchPending(first, last);
        placeToolbar();
    });
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (!hoveredId_.isEmpty() && model_.rowOf(hoveredId_) < 0) setHovered({});
        placeToolbar();
    });
    spinner_.setInterval(kSpinnerTickMs);
    connect(&spinner_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 30) % 360;
        delegate_.setSpinnerPhase(phase_);
        viewport()->update();
    });
    watchPending();
    // Avatars drawn with their fallback get their picture once it has loaded.
    connect(&NetworkImageCache::shared(), &NetworkImageCache::loaded, viewport(), [this] { viewport()->update(); });
}

void MessageListView::relayout() {
    scheduleDelayedItemsLayout();
    placeToolbar();
}

void MessageListView::noteAnchor() {
    if (layingOut_) return;
    anchorId_.clear();
    if (verticalScrollBar()->value() <= 0) return;
    const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
    if (!top.isValid()) return;
    anchorId_ = model_.messageAt(top.row()).id;
    anchorOffset_ = visualRect(top).top();
}

void MessageListView::doItemsLayout() {
    const int rows = model_.rowCount();
    const int anchorRow = anchorId_.isEmpty() ? -1 : model_.rowOf(anchorId_);
    // The rows that will be in view, and as many again below: measured now, so they are laid out as drawn.
    const int reach = 2 * std::max(1, viewport()->height());
    int row = std::max(0, anchorRow);
    for (int y = anchorRow >= 0 ? anchorOffset_ : 0; row < rows && y < reach; ++row) y += delegate_.measure(row);

    layingOut_ = true;
    delegate_.setEstimating(true);
    QListView::doItemsLayout();
    delegate_.setEstimating(false);
    if (anchorRow >= 0) {
        const QRect rect = visualRect(model_.index(anchorRow));
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(rect.top() + bar->value() - anchorOffset_);
    }
    layingOut_ = false;
    noteAnchor();
}

void MessageListView::onRowsChanged(const QModelIndex& first, const QModelIndex& last) {
    // Heights may have changed (the delegate dropped those of the changed rows); the others make the new layout
    // cheap.
    scheduleDelayedItemsLayout();
    watchPending(first.row(), last.row());
    if (!hoveredId_.isEmpty()) {
        const int row = model_.rowOf(hoveredId_);
        if (row >= first.row() && row <= last.row()) updateToolbar();
    }
    placeToolbar();
}

void MessageListView::watchPending(int first, int last) {
    // Rows that turn pending are looked at alone; only while the spinner turns does a change look at every row,
    // to stop it with the last pending one. A burst of arriving rows costs no scan of the list per row.
    const int rows = model_.rowCount();
    bool pending = false;
    if (spinner_.isActive() || first < 0) {
        first = 0;
        last = rows - 1;
    }
    for (int row = std::max(0, first); row <= std::min(last, rows - 1) && !pending; ++row)
        pending = model_.messageAt(row).pending;
    if (pending && !spinner_.isActive()) spinner_.start();
    if (!pending) spinner_.stop();
}

void MessageListView::forToolbar(void (MessageListView::*signal)(const QString&)) {
    if (hoveredId_.isEmpty()) return;
    const int row = model_.rowOf(hoveredId_);
    if (row < 0 || !model_.settledAt(row)) return;
    const QString id = hoveredId_;
    Q_EMIT(this->*signal)(id);
}

void MessageListView::setHovered(const QString& messageId) {
    if (messageId == hoveredId_) return;
    hoveredId_ = messageId;
    const int row = messageId.isEmpty() ? -1 : model_.rowOf(messageId);
    if (row < 0) {
        hoveredId_.clear();
        toolbar_->hide();
        return;
    }
    updateToolbar();
}

void MessageListView::updateToolbar() {
    const int row = hoveredId_.isEmpty() ? -1 : model_.rowOf(hoveredId_);
    if (row < 0 || !model_.settledAt(row)) {
        toolbar_->hide();
        return;
    }
    toolbar_->setOwn(model_.isOwn(model_.messageAt(row)));
    placeToolbar();
    toolbar_->show();
    toolbar_->raise();
}

void MessageListView::placeToolbar() {
    if (hoveredId_.isEmpty()) return;
    const int row = model_.rowOf(hoveredId_);
    if (row < 0) {
        setHovered({});
        return;
    }
    const QRect rect = visualRect(model_.index(row));
    toolbar_->adjustSize();
    const int top = rect.top() + delegate_.geometry(row).contentTop - kToolbarAbove;
    toolbar_->move(rect.right() - kToolbarRight - toolbar_->width() + 1, std::max(0, top));
}

void MessageListView::pointerAt(QPoint pos) {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) {
        setHovered({});
        viewport()->unsetCursor();
        return;
    }
    setHovered(model_.messageAt(index.row()).id);
    const QRect rect = visualRect(index);
    const auto hit = delegate_.hitTest(index.row(), pos - rect.topLeft());
    if (hit.kind == MessageRowDelegate::Hit::None) {
        viewport()->unsetCursor();
    } else {
        viewport()->setCursor(Qt::PointingHandCursor);
    }
}

bool MessageListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        // Moving onto the toolbar stays over the row.
        if (!toolbar_->underMouse()) setHovered({});
    }
    return QListView::viewportEvent(event);
}

bool MessageListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == toolbar_ && event->type() == QEvent::Leave) {
        const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
        if (!viewport()->rect().contains(pos)) setHovered({});
    }
    return QListView::eventFilter(watched, event);
}

void MessageListView::mouseMoveEvent(QMouseEvent* event) {
    pointerAt(event->position().toPoint());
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
    const auto hit = delegate_.hitTest(row, pos - visualRect(index).topLeft());
    const ChatMessage& m = model_.messageAt(row);
    if (hit.kind == MessageRowDelegate::Hit::Author) {
        const QString author = m.authorId;
        Q_EMIT authorClicked(author);
    } else if (hit.kind == MessageRowDelegate::Hit::Chip && model_.settledAt(row)) {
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
    const bool wider = width != delegate_.rowWidth();
    delegate_.setRowWidth(width);
    QListView::resizeEvent(event);
    // A new width wraps the texts anew; a new height only shows more or fewer rows, measured at paint time.
    if (wider) scheduleDelayedItemsLayout();
    placeToolbar();
}

void MessageListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    noteAnchor();
    placeToolbar();
}
