#pragma once
// The profile pop-up: a compact profile card shown as a dialog over the current screen, with "Full profile" and,
// for anyone but oneself, "Message". It shows the record fetched when it opened and does not follow later changes.

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;
struct AppContext;

// Fetches the user's record and shows the pop-up over `from`'s window; completes when the pop-up closes, or at once
// when `from` is no longer shown by the time the record arrives. A failed fetch shows nothing and fails the task.
// The pages it opens go on `from`'s navigator.
QCoro::Task<> showProfilePopup(QWidget* from, AppContext& context, QString userId);
