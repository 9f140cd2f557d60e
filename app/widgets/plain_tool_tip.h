#pragma once
// Tooltips that show text from the service or another user. A tooltip is drawn by a label that guesses the format,
// so a name that looks like markup would be rendered as rich text (loading images, huge fonts). Text that could be
// taken for markup is escaped and wrapped so that exactly the given characters are shown; other text is left as is.

#include <QString>

namespace plain_tool_tip {

QString of(const QString& text);

}  // namespace plain_tool_tip
