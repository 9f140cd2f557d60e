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
    setResizeMode(QListView::Adjust);
    setWordWrap(true);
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
    connect(toolbar_, &MessageToolbar::deleteClicked, this,
            [this] { forToolbar(&MessageListView::deleteRequested); });

    connect(&model_, &QAbstractItemModel::dataChanged, this, &MessageListView::onRowsChanged);
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        delegate_.forgetAll();
        setHovered({});
        watchPending();
    });
    connect(&model_, &QAbstractItemModel::rowsInserted, this, [this] {
        watchPending();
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
    delegate_.forgetAll();
    scheduleDelayedItemsLayout();
    placeToolbar();
}

void MessageListView::onRowsChanged(const QModelIndex& first, const QModelIndex& last) {
    for (int row = first.row(); row <= last.row(); ++row) delegate_.forget(model_.messageAt(row).id);
    // Heights may have changed; the cached ones make the new layout cheap.
    Q_EMIT delegate_.sizeHintChanged(first);
    watchPending();
    if (!hoveredId_.isEmpty()) {
        const int row = model_.rowOf(hoveredId_);
        if (row >= first.row() && row <= last.row()) toolbar_->setOwn(model_.isOwn(model_.messageAt(row)));
    }
    placeToolbar();
}

void MessageListView::watchPending() {
    bool pending = false;
    for (int row = 0; row < model_.rowCount() && !pending; ++row) pending = model_.messageAt(row).pending;
    if (pending && !spinner_.isActive()) spinner_.start();
    if (!pending) spinner_.stop();
}

void MessageListView::forToolbar(void (MessageListView::*signal)(const QString&)) {
    if (hoveredId_.isEmpty()) return;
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
    } else if (hit.kind == MessageRowDelegate::Hit::Chip) {
        const QString id = m.id;
        Q_EMIT reactionClicked(id, hit.emoji);
    }
}

void MessageListView::resizeEvent(QResizeEvent* event) {
    delegate_.setRowWidth(viewport()->width());
    QListView::resizeEvent(event);
    placeToolbar();
}

void MessageListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    placeToolbar();
}
