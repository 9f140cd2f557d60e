#pragma once
// The language the user chose, or none to follow the system's; kept in the preference "locale_code".

#include "core/change_notifier.h"

#include <QLocale>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class LocaleProvider : public ChangeNotifier {
    Q_OBJECT
public:
    using ChangeNotifier::ChangeNotifier;

    // The supported locales, in the order that decides the fallback: the first one serves when nothing matches.
    static const QList<QLocale>& supportedLocales();

    const std::optional<QLocale>& locale() const { return _locale; }

    QCoro::Task<> loadFromPrefs();
    // Takes effect at once; the preference is written (or removed, for none) afterwards.
    QCoro::Task<> setLocale(std::optional<QLocale> locale);

    // The language in force: the chosen one, else the first of the system's preferred languages that is
    // supported, else German. `systemLanguages` are BCP 47 names ("fr-FR", "pl"), most preferred first.
    QLocale activeLocale(const QStringList& systemLanguages = QLocale::system().uiLanguages()) const;
    static QLocale matchSystemLanguages(const QStringList& systemLanguages);

    // Qt's own texts (the context menu of text fields, standard dialog buttons, the file dialog) in `locale`'s
    // language, from Qt's translations installed with the system; English, Qt's own language, needs none. Replaces
    // what an earlier call installed. False when the language's translations are not there (the texts stay English).
    static bool useQtTexts(const QLocale& locale);

private:
    std::optional<QLocale> _locale;
};
