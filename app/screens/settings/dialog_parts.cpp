/*
 * Shared pieces for the settings dialogs: a plain-text wrapping title, an error label that starts
 * hidden, a right-aligned cancel and confirm row, and a coroutine that turns a request's outcome
 * into true or false.
 */
#include "screens/settings/dialog_parts.h"

#include "core/errors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace dialog_parts {

QLabel* title(QWidget* dialog) {
    auto* label = new QLabel(dialog);
    // Plain text, so markup inside a title is shown as it is and not rendered.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("dialogTitle"));
    QFont f = label->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setWordWrap(true);
    return label;
}

QLabel* errorLine(QWidget* dialog) {
    auto* label = new QLabel(dialog);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("error"));
    label->setProperty("error", true);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    // Starts hidden; whoever fills it in must also show it.
    label->hide();
    return label;
}

QHBoxLayout* actions(QPushButton* cancel, QPushButton* confirm) {
    auto* row = new QHBoxLayout;
    // The leading stretch pushes both buttons to the right end, with cancel placed before confirm.
    row->addStretch(1);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setProperty("flat", true);
    row->addWidget(cancel);
    row->addWidget(confirm);
    return row;
}

// Only these three error types become false. Any other exception thrown by the awaited request
// passes on to whoever awaits this task.
QCoro::Task<bool> accepted(QCoro::Task<ApiResponse> request) {
    try {
        co_await request;
        co_return true;
    } catch (const ApiError&) {
    } catch (const NetworkError&) {
    } catch (const TimeoutError&) {
    }
    co_return false;
}

}  // namespace dialog_parts
