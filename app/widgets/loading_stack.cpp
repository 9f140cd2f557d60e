/*
 * Switches between three stacked pages by index: a spinner, a centred failure line and the
 * content. The constructor adds the first two, and setContent adds the third.
 */
#include "widgets/loading_stack.h"

#include "widgets/progress_spinner.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// These match the order the pages are added. The spinner is 0 and the failure page is 1, both from
// the constructor; the content is 2, from setContent.
enum LoadingStackPage { kLoading, kFailed, kContent };
}  // namespace

LoadingStack::LoadingStack(const QString& failedName, QWidget* parent) : QStackedWidget(parent) {
    addWidget(ProgressSpinner::page(this));
    auto* failed = new QWidget(this);
    auto* failedColumn = new QVBoxLayout(failed);
    _failedLine = new QLabel(failed);
    _failedLine->setObjectName(failedName);
    _failedLine->setProperty("muted", true);
    _failedLine->setAlignment(Qt::AlignCenter);
    _failedLine->setWordWrap(true);
    failedColumn->addWidget(_failedLine, 1);
    addWidget(failed);
}

void LoadingStack::setContent(QWidget* content) {
    addWidget(content);
    setCurrentIndex(kLoading);
}

void LoadingStack::showLoading() {
    setCurrentIndex(kLoading);
}

void LoadingStack::showFailed() {
    setCurrentIndex(kFailed);
}

void LoadingStack::showContent() {
    setCurrentIndex(kContent);
}
