/*
 * Keeps at most one message label as a direct child of each window and places it at the bottom
 * centre. show reuses that label or creates it, sets the text and places it, then starts a fresh
 * timer that deletes the label when it fires. The label filters its window's events and places
 * itself again on every resize.
 */
#include "widgets/bottom_message.h"

#include <QEvent>

BottomMessage::BottomMessage(QWidget* window) : QLabel(window) {
    setObjectName(QStringLiteral("bottomMessage"));
    setWordWrap(true);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    setAttribute(Qt::WA_StyledBackground);
    window->installEventFilter(this);
}

BottomMessage* BottomMessage::current(QWidget* widget) {
    // Only direct children of the top-level window are searched, which is where show creates the
    // label.
    return widget->window()->findChild<BottomMessage*>(QString(), Qt::FindDirectChildrenOnly);
}

BottomMessage* BottomMessage::show(QWidget* widget, const QString& text, std::chrono::milliseconds duration,
                                   Clock& clock) {
    QWidget* window = widget->window();
    BottomMessage* message = current(window);
    if (!message) message = new BottomMessage(window);
    message->setText(text);
    message->_place();
    message->QLabel::show();
    message->raise();
    message->_timer = clock.createTimer();
    // The guard turns the callback into a no-op if the label was destroyed before the timer fires.
    QPointer<BottomMessage> guard(message);
    message->_timer->start(duration, false, [guard] {
        if (guard) guard->deleteLater();
    });
    return message;
}

void BottomMessage::_place() {
    const QRect area = parentWidget()->rect();
    // Leaves 16 pixels on each side and caps at 560: an 800-wide window gives 560, a 400-wide one
    // gives 368.
    const int width = std::min(area.width() - 32, 560);
    setFixedWidth(width);
    // The height follows the wrapped text at that width but is never below 48, and the bottom edge
    // sits 24 pixels above the window's bottom.
    const int height = std::max(48, heightForWidth(width));
    setGeometry(area.center().x() - width / 2, area.bottom() - height - 24, width, height);
}

bool BottomMessage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) _place();
    return QLabel::eventFilter(watched, event);
}
