#pragma once
// The chat's message list: the rows of a MessageListModel drawn by a MessageRowDelegate, built lazily, never moved
// by the application itself. The row under the pointer shows the floating toolbar (not on a copy of this device that
// the service does not know yet); the author's avatar and name, the reaction chips and a failed copy's "Retry" and
// "Discard" answer clicks.
//
// Long lists: a layout measures only the rows that will be in view and estimates the others (the delegate's
// estimating mode); rows are measured as they come into view. While the list is scrolled away from its top, the row
// at the top of the view keeps its place across a layout, so estimates above it never move what the user sees.

#include <QListView>
#include <QTimer>

class MessageListModel;
class MessageRowDelegate;
class MessageToolbar;

class MessageListView : public QListView {
    Q_OBJECT
public:
    MessageListView(MessageListModel& model, MessageRowDelegate& delegate, QWidget* parent = nullptr);

    MessageToolbar* toolbar() const { return _toolbar; }
    // The message whose row the pointer is over, or empty.
    const QString& hoveredId() const { return _hoveredId; }
    // Lays the rows out again, in the next turn of the loop, with the heights the delegate has (the caller drops
    // the ones that changed).
    void relayout();
    void doItemsLayout() override;

Q_SIGNALS:
    void authorClicked(const QString& userId);
    void reactionClicked(const QString& messageId, const QString& emoji);
    void reactRequested(const QString& messageId);
    void replyRequested(const QString& messageId);
    void editRequested(const QString& messageId);
    void deleteRequested(const QString& messageId);
    void retryRequested(const QString& messageId);
    void discardRequested(const QString& messageId);

protected:
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _setHovered(const QString& messageId);
    void _placeToolbar();
    void _pointerAt(QPoint pos);
    void _onRowsChanged(const QModelIndex& first, const QModelIndex& last);
    // Starts the spinner when a row in first..last is pending (every row: -1), stops it when none is.
    void _watchPending(int first = -1, int last = -1);
    void _forToolbar(void (MessageListView::*signal)(const QString&));
    // Shows the toolbar over the hovered row when that row is settled, hides it otherwise.
    void _updateToolbar();
    // Notes the row at the top of the view and how far above the view's top it starts.
    void _noteAnchor();

    MessageListModel& _model;
    MessageRowDelegate& _delegate;
    MessageToolbar* _toolbar;
    QString _hoveredId;
    QString _anchorId;
    int _anchorOffset = 0;
    bool _layingOut = false;
    QTimer _spinner;
    int _phase = 0;
};
