#pragma once
// The pieces the settings dialogs share: the title, the red error line under a field, the row of actions, and how a
// request's outcome is read when every failure of the request itself means "refused".

#include "core/api_types.h"

#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace dialog_parts {

QLabel* title(QWidget* dialog);
// Hidden until it has something to say.
QLabel* errorLine(QWidget* dialog);
// `cancel` (flat) and `confirm` at the right end.
QHBoxLayout* actions(QPushButton* cancel, QPushButton* confirm);

// True when the service accepted the request; false when it refused it, could not be reached or timed out. Any
// other failure passes on.
QCoro::Task<bool> accepted(QCoro::Task<ApiResponse> request);

}  // namespace dialog_parts
