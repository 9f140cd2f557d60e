/*
 * Text that Qt would not take for rich text comes back unchanged; any other text is escaped, its
 * newlines become breaks, and it is wrapped in a pre-wrap span.
 */
#include "widgets/plain_tool_tip.h"

#include <QTextDocument>

namespace plain_tool_tip {

QString of(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\n', QStringLiteral("<br>"));
    return QStringLiteral("<qt><span style=\"white-space:pre-wrap\">%1</span></qt>").arg(escaped);
}

}  // namespace plain_tool_tip
