#pragma once
// One channel of the channel sidebar: icon, name and unread dot. A tap selects it; after a press of 500 ms it turns
// into a drag, which the tile reports pointer by pointer to whoever listens (the sidebar moves the floating copy
// and finds the drop target).

#include "core/clock.h"
#include "models/channel_model.h"

#include <QWidget>

#include <functional>
#include <memory>

class ThemeProvider;

class ChannelTile : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLongPress{500};

    struct Handlers {
        std::function<void(ChannelTile*)> tap;
        std::function<void(ChannelTile*, QPoint grabOffset, QPoint globalPos)> dragStart;
        std::function<void(QPoint globalPos)> dragMove;
        std::function<void(QPoint globalPos)> dragEnd;
    };

    ChannelTile(const ChannelModel& channel, bool selected, bool unread, ThemeProvider& theme, Clock& clock,
                Handlers handlers, QWidget* parent = nullptr);

    const ChannelModel& channel() const { return channel_; }
    bool isSelected() const { return selected_; }
    bool isUnread() const { return unread_; }
    bool isDragging() const { return dragging_; }
    // The dragged look: the tile stays in place, faded.
    void setFaded(bool faded);
    // Takes the newest copy of the channel and its marks; a press or drag in progress carries on.
    void setState(const ChannelModel& channel, bool selected, bool unread);

    QSize sizeHint() const override { return {200, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ChannelModel channel_;
    bool selected_;
    bool unread_;
    ThemeProvider& theme_;
    Handlers handlers_;
    std::unique_ptr<Timer> longPress_;
    QPoint pressPos_;
    QPoint lastGlobal_;
    bool pressed_ = false;
    bool dragging_ = false;
    bool hovered_ = false;
};
