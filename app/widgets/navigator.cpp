#include "widgets/navigator.h"

#include "widgets/page_header.h"

#include <QKeyEvent>
#include <QStackedLayout>
#include <QToolButton>

Navigator::Navigator(QWidget* root, QWidget* parent) : QWidget(parent), stack_(new QStackedLayout(this)), root_(root) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(root_);
}

Navigator::~Navigator() {
    // Awaiting screens resume with a null result and find their own widgets gone.
    auto routes = std::move(routes_);
    routes_.clear();
    for (auto& r : routes) r.done.complete(QVariant());
}

QCoro::Task<QVariant> Navigator::push(QWidget* page) {
    Route route{page, {}};
    auto result = route.done.future();
    routes_.push_back(std::move(route));
    rootInFront_ = false;
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    page->setFocus();
    Q_EMIT stackChanged();
    return result;
}

bool Navigator::pop(QVariant result) {
    if (routes_.empty()) return false;
    Route route = std::move(routes_.back());
    routes_.pop_back();
    if (route.page) {
        stack_->removeWidget(route.page);
        route.page->hide();
        route.page->deleteLater();
    }
    stack_->setCurrentWidget(rootInFront_ ? root_ : top());
    Q_EMIT stackChanged();
    route.done.complete(std::move(result));
    return true;
}

void Navigator::popToRoot() {
    while (pop()) {
    }
}

void Navigator::showRootInFront(bool inFront) {
    rootInFront_ = inFront;
    stack_->setCurrentWidget(inFront ? root_ : top());
}

bool Navigator::goBack() {
    if (routes_.empty() || rootInFront_) return false;
    QWidget* page = top();
    if (page->property(kLeftOnlyByFinishing).toBool()) return true;
    // The page's own header, not one of a page shown inside it.
    for (PageHeader* header : page->findChildren<PageHeader*>()) {
        QToolButton* back = header->backButton();
        if (back->isVisibleTo(page) && back->isEnabled()) {
            back->click();
            return true;
        }
    }
    return pop();
}

void Navigator::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && goBack()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget* Navigator::top() const {
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it)
        if (it->page) return it->page;
    return root_;
}

Navigator* Navigator::of(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* nav = qobject_cast<Navigator*>(w)) return nav;
    return nullptr;
}
