#pragma once
// The transient message at the bottom of the window. A new message replaces the one shown; each hides by itself.

#include "core/clock.h"

#include <QLabel>
#include <QPointer>

#include <chrono>
#include <memory>

class BottomMessage : public QLabel {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};

    // Shows `text` in `widget`'s window for `duration`.
    static BottomMessage* show(QWidget* widget, const QString& text,
                               std::chrono::milliseconds duration = kDefaultDuration, Clock& clock = Clock::system());
    // The message shown in `widget`'s window, if any.
    static BottomMessage* current(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit BottomMessage(QWidget* window);
    void _place();
    std::unique_ptr<Timer> _timer;
};
