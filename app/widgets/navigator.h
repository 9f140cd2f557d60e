#pragma once
// The page stack above the router's screen. A push returns the result its page is popped with (null when the page
// is popped without one or the stack goes away), so a screen writes `auto r = co_await nav->push(page);`.

#include "core/async.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <vector>

class QKeyEvent;
class QStackedLayout;

class Navigator : public QWidget {
    Q_OBJECT
public:
    // `root` is the first page; it is never popped.
    explicit Navigator(QWidget* root, QWidget* parent = nullptr);
    ~Navigator() override;

    // Shows `page` above the others and takes ownership of it.
    QCoro::Task<QVariant> push(QWidget* page);
    // Removes the top page and completes its push with `result`; false when only the root is left.
    bool pop(QVariant result = {});
    // Pops every page above the root, each with a null result.
    void popToRoot();

    // The first page in front of the pages above it, which stay as they are underneath (a screen that must be seen
    // whatever is open, such as a ringing call). A push brings its page to the front again; Esc leaves no page
    // while the first one is in front.
    void showRootInFront(bool inFront);
    bool rootInFront() const { return _rootInFront; }

    int depth() const { return int(_routes.size()) + 1; }
    QWidget* top() const;
    QWidget* rootPage() const { return _root; }

    // Esc on a page: its header's back arrow when it shows one (the page may have to finish something first), else
    // a plain pop. False on the root page. A page with this property set to true is left only by finishing it: Esc
    // does nothing there.
    static constexpr const char* kLeftOnlyByFinishing = "leftOnlyByFinishing";
    bool goBack();

    // The nearest navigator above `widget`.
    static Navigator* of(const QWidget* widget);
    // Pushes `page` on the navigator of `from`, not awaited; without one the page is deleted.
    static void pushOn(const QWidget* from, QWidget* page);

Q_SIGNALS:
    void stackChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Route {
        QPointer<QWidget> page;
        Completer<QVariant> done;
    };
    QStackedLayout* _stack;
    QWidget* _root;
    std::vector<Route> _routes;
    bool _rootInFront = false;
};
