#pragma once
// Base of the shared, observable objects (application state, theme, locale, voice client). Listeners connect to
// changed(); there are no finer-grained change events.

#include <QObject>

class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void notifyListeners() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};
