#include "widgets/page_wheel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace page_wheel {

namespace {

constexpr const char* kPageProperty = "wheelScrollsPage";

bool isValueControl(const QObject* object) {
    if (qobject_cast<const QScrollBar*>(object)) return false;
    return qobject_cast<const QAbstractSlider*>(object) || qobject_cast<const QAbstractSpinBox*>(object) ||
           qobject_cast<const QComboBox*>(object);
}

// One filter for the application: pages build and rebuild their controls at any time, so the turn is caught where
// it is delivered rather than on each control.
class WheelToPage : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || !isValueControl(watched)) return false;
        for (QWidget* w = static_cast<QWidget*>(watched)->parentWidget(); w; w = w->parentWidget()) {
            auto* page = qobject_cast<QScrollArea*>(w);
            if (!page || !page->property(kPageProperty).toBool()) continue;
            QCoreApplication::sendEvent(page->viewport(), event);
            return true;
        }
        return false;
    }
};

}  // namespace

void scrollsPage(QScrollArea* page) {
    static QObject* filter = nullptr;
    if (!filter) {
        filter = new WheelToPage(qApp);
        qApp->installEventFilter(filter);
    }
    page->setProperty(kPageProperty, true);
}

}  // namespace page_wheel
