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

    const ChannelModel& channel() const { return _channel; }
    bool isSelected() const { return _selected; }
    bool isUnread() const { return _unread; }
    bool isDragging() const { return _dragging; }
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
    ChannelModel _channel;
    bool _selected;
    bool _unread;
    ThemeProvider& _theme;
    Handlers _handlers;
    std::unique_ptr<Timer> _longPress;
    QPoint _pressPos;
    QPoint _lastGlobal;
    bool _pressed = false;
    bool _dragging = false;
    bool _hovered = false;
};
