#include "widgets/localised_widget.h"

#include "l10n/l.h"
#include "l10n/locale_provider.h"

#include <QEvent>

LocalisedWidget::LocalisedWidget(LocaleProvider& locale, QWidget* parent) : QWidget(parent), _locale(&locale) {
    // The root updates its language scope in its own handler of this signal, which was connected first.
    connect(&locale, &ChangeNotifier::changed, this, [this] {
        if (_built) retranslateNow();
    });
}

LocalisedWidget::LocalisedWidget(QWidget* parent) : QWidget(parent) {}

const L& LocalisedWidget::texts() const {
    if (const L* l = L::of(this)) return *l;
    return _locale ? lookupL(_locale->activeLocale()) : lookupL(QStringLiteral("en"));
}

void LocalisedWidget::retranslateNow() {
    _built = true;
    retranslate(texts());
}

bool LocalisedWidget::event(QEvent* event) {
    // The language scope changes with the window's locale (and again through the provider, for a root that sets its
    // scope after its locale). Decided before the base class runs: a deferred delete ends with this widget gone.
    const bool rereads = event->type() == QEvent::ParentChange || event->type() == QEvent::LocaleChange;
    const bool handled = QWidget::event(event);
    if (rereads && _built) retranslateNow();
    return handled;
}
