#pragma once
// The chat's message list: the rows of a MessageListModel drawn by a MessageRowDelegate, built lazily, never moved
// by the application itself. The row under the pointer shows the floating toolbar; the author's avatar and name and
// the reaction chips answer clicks.

#include <QListView>
#include <QTimer>

class MessageListModel;
class MessageRowDelegate;
class MessageToolbar;

class MessageListView : public QListView {
    Q_OBJECT
public:
    MessageListView(MessageListModel& model, MessageRowDelegate& delegate, QWidget* parent = nullptr);

    MessageToolbar* toolbar() const { return toolbar_; }
    // The message whose row the pointer is over, or empty.
    const QString& hoveredId() const { return hoveredId_; }
    // Lays the rows out again (the theme changed their sizes).
    void relayout();

Q_SIGNALS:
    void authorClicked(const QString& userId);
    void reactionClicked(const QString& messageId, const QString& emoji);
    void reactRequested(const QString& messageId);
    void replyRequested(const QString& messageId);
    void editRequested(const QString& messageId);
    void deleteRequested(const QString& messageId);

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
    void setHovered(const QString& messageId);
    void placeToolbar();
    void pointerAt(QPoint pos);
    void onRowsChanged(const QModelIndex& first, const QModelIndex& last);
    void watchPending();
    void forToolbar(void (MessageListView::*signal)(const QString&));

    MessageListModel& model_;
    MessageRowDelegate& delegate_;
    MessageToolbar* toolbar_;
    QString hoveredId_;
    QTimer spinner_;
    int phase_ = 0;
};
