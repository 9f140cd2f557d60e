#pragma once
// The chat's message list: the rows of a MessageListModel drawn by a MessageRowDelegate, top to bottom, never moved
// by the application itself. The row under the pointer shows the floating toolbar (not on a copy of this device that
// the service does not know yet); the author's avatar and name, the reaction chips and a failed copy's "Retry" and
// "Discard" answer clicks.
//
// Long lists: the list keeps one height per row in a prefix-sum tree, so finding the row at a place, the place of a
// row, an arriving row and a row whose height changed each cost the logarithm of the length. A row not measured at
// the current width is given the delegate's estimate without being read; the rows in view (and a screen below them)
// are measured when they come into view. So opening a channel, a new width, a theme or density step and an arriving
// message cost the rows on screen, not the rows the channel holds. Changed rows are measured again once per frame at
// most (a flood of reactions repaints the row once per frame). While the list is scrolled away from its top, the row
// at the top of the view keeps its place across every change, so estimates above it never move what the user sees.

#include <QAbstractItemView>
#include <QTimer>

#include <vector>

class MessageListModel;
class MessageRowDelegate;
class MessageToolbar;

class MessageListView : public QAbstractItemView {
    Q_OBJECT
public:
    MessageListView(MessageListModel& model, MessageRowDelegate& delegate, QWidget* parent = nullptr);

    MessageToolbar* toolbar() const { return _toolbar; }
    // The message whose row the pointer is over, or empty.
    const QString& hoveredId() const { return _hoveredId; }
    // Lays the rows out again, in the next turn of the loop, with the heights the delegate has (the caller drops
    // the ones that changed); rows the delegate has not measured at the current width are estimated.
    void relayout();
    // Does what is pending now: a new layout, the rows changed since the last frame, the rows come into view.
    void doItemsLayout() override;

    // How many row places the list has worked out so far: every row at a new layout, each arriving or leaving row,
    // each row measured as it comes into view.
    qint64 rowsPlaced() const { return _rowsPlaced; }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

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
    QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return {}; }
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
    void updateGeometries() override;
    void reset() override;
    void rowsInserted(const QModelIndex& parent, int first, int last) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ---- Heights: row r is `_estimate + _delta[r]` high; `_tree` is the Fenwick tree of `_delta` (1-based). ----
    int _rows() const { return int(_delta.size()); }
    int _heightAt(int row) const { return _estimate + _delta[std::size_t(row)]; }
    int _topOf(int row) const;
    int _total() const { return _topOf(_rows()); }
    // The row that covers `y` (content coordinates), or -1 outside the rows.
    int _rowAtY(int y) const;
    void _setHeight(int row, int height);
    // The height the delegate has for a row: measured, or the estimate.
    int _heightFor(int row) const;
    void _buildTree() const;
    // Every row again from the delegate: measured rows as measured, the others estimated. Done when the rows are
    // first needed after a reset, a new width or style: a list not shown costs nothing.
    void _rebuild() const;
    void _ensureLaidOut() const {
        if (_needsRebuild && model()) _rebuild();
    }
    void _onRowsRemoved(int first, int last);
    // The rows at both ends carry the space above the first row and below the last.
    void _refreshEnds(std::initializer_list<int> rows);
    // Measures the rows in view and a screen below, keeping the row at the top in its place.
    void _settle();
    void _restoreAnchor();
    // Notes the row at the top of the view and how far above the view's top it starts.
    void _noteAnchor();
    void _scheduleFrame();

    void _setHovered(const QString& messageId);
    void _placeToolbar();
    void _pointerAt(QPoint pos);
    void _watchPending();
    void _forToolbar(void (MessageListView::*signal)(const QString&));
    // Shows the toolbar over the hovered row when that row is settled, hides it otherwise.
    void _updateToolbar();

    MessageListModel& _model;
    MessageRowDelegate& _delegate;
    MessageToolbar* _toolbar;
    QString _hoveredId;
    mutable int _estimate = 1;
    mutable std::vector<int> _delta;
    mutable std::vector<int> _tree;
    mutable bool _needsRebuild = true;
    int _anchorRow = -1;
    int _anchorOffset = 0;
    bool _settingValue = false;
    bool _settling = false;
    // Rows changed or come into view since the last frame.
    QTimer _frame;
    QTimer _spinner;
    int _phase = 0;
    mutable qint64 _rowsPlaced = 0;
};
