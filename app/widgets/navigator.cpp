/*
 * Keeps the root page plus a vector of routes, and a QStackedLayout shows the current one. Each
 * route is a page held by a QPointer and a completer whose future the push returns. A pop removes
 * the last route, deletes its page later and completes that future with the result. goBack lets
 * Esc use the top page's header back arrow before it falls back to a plain pop.
 */
#include "widgets/navigator.h"

#include "widgets/page_header.h"

#include <QKeyEvent>
#include <QStackedLayout>
#include <QToolButton>

Navigator::Navigator(QWidget* root, QWidget* parent) : QWidget(parent), _stack(new QStackedLayout(this)), _root(root) {
    _stack->setContentsMargins(0, 0, 0, 0);
    _stack->addWidget(_root);
}

Navigator::~Navigator() {
    // Awaiting screens resume with a null result and find their own widgets gone.
    auto routes = std::move(_routes);
    _routes.clear();
    // The routes are moved out and cleared before any completes, so code run by a completion sees
    // an empty stack.
    for (auto& r : routes) r.done.complete(QVariant());
}

QCoro::Task<QVariant> Navigator::push(QWidget* page) {
    Route route{page, {}};
    auto result = route.done.future();
    _routes.push_back(std::move(route));
    // A push brings the stack back in front of the root.
    _rootInFront = false;
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
    page->setFocus();
    Q_EMIT stackChanged();
    return result;
}

bool Navigator::pop(QVariant result) {
    if (_routes.empty()) return false;
    Route route = std::move(_routes.back());
    _routes.pop_back();
    if (route.page) {
        _stack->removeWidget(route.page);
        route.page->hide();
        route.page->deleteLater();
    }
    // top() skips routes whose page is already gone, falling back to the root.
    _stack->setCurrentWidget(_rootInFront ? _root : top());
    Q_EMIT stackChanged();
    // This runs last, once the stack and signal are consistent, because the awaiting screen may
    // push or pop from here.
    route.done.complete(std::move(result));
    return true;
}

void Navigator::popToRoot() {
    while (pop()) {
    }
}

void Navigator::showRootInFront(bool inFront) {
    _rootInFront = inFront;
    _stack->setCurrentWidget(inFront ? _root : top());
}

bool Navigator::goBack() {
    if (_routes.empty() || _rootInFront) return false;
    QWidget* page = top();
    // True without popping, so Esc is consumed.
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
    for (auto it = _routes.rbegin(); it != _routes.rend(); ++it)
        if (it->page) return it->page;
    return _root;
}

void Navigator::pushOn(const QWidget* from, QWidget* page) {
    Navigator* navigator = of(from);
    if (!navigator) {
        delete page;
        return;
    }
    detach(navigator->push(page));
}

Navigator* Navigator::of(const QWidget* widget) {
    // The search starts at the parent, so a navigator passed in finds the one above it.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* nav = qobject_cast<Navigator*>(w)) return nav;
    return nullptr;
}
