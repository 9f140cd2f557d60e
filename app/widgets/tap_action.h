#pragma once
// One action per tap. A button whose action awaits something and then opens a dialog or a page keeps one
// `TapAction` beside it: a tap while the action of an earlier tap is still under way is ignored, so two quick taps
// never open two dialogs or push two pages. The flag is shared with the running action, so the owner may go first
// (the action's own coroutine checks its widget after each await).

#include "core/async.h"

#include <functional>
#include <memory>

class TapAction {
public:
    // Starts `action` unless the one of an earlier tap has not ended yet; false when the tap was ignored.
    bool start(std::function<QCoro::Task<>()> action) {
        if (*_busy) return false;
        *_busy = true;
        detach(_run(_busy, std::move(action)));
        return true;
    }
    bool running() const { return *_busy; }

private:
    static QCoro::Task<> _run(std::shared_ptr<bool> busy, std::function<QCoro::Task<>()> action) {
        try {
            co_await action();
        } catch (...) {
            // The action reports its own failures; the next tap starts it again either way.
        }
        *busy = false;
    }

    std::shared_ptr<bool> _busy = std::make_shared<bool>(false);
};
