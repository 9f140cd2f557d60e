/*
 * Holds the user's language choice and works out the language in force. loadFromPrefs reads the
 * stored code and sets the choice only when that code names one of the three supported languages.
 * setLocale sets the choice and tells listeners, then writes or removes the stored code; an
 * AppError from storage is logged, not passed on. When no choice is set, activeLocale falls back
 * to matchSystemLanguages, which compares language codes only. useQtTexts keeps at most one Qt
 * translator installed and swaps it on each call.
 */
#include "l10n/locale_provider.h"

#include "core/errors.h"
#include "core/preferences.h"
#include "core/storage_keys.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {

// Example: "pt-BR" is cut at '-' to "pt", the '_' cut leaves it as it is, giving "pt"; "EN_us"
// gives "en".
QString languageCode(const QString& name) {
    // Both "fr-FR" and "fr_FR" start with the language code.
    return name.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
}
}  // namespace

const QList<QLocale>& LocaleProvider::supportedLocales() {
    // Built once, on the first call; German comes first, so matchSystemLanguages returns it when
    // nothing matches.
    static const QList<QLocale> locales = {QLocale(QLocale::German), QLocale(QLocale::English),
                                           QLocale(QLocale::Polish)};
    return locales;
}

QCoro::Task<> LocaleProvider::loadFromPrefs() {
    const auto stored = Preferences::getString(preference_keys::localeCode);
    if (!stored) co_return;
    // The stored text must equal a code exactly: "pl_PL" or "EN" match nothing, and then the
    // choice stays as it was and listeners are not told.
    static const QList<QPair<QString, QLocale>> candidates = {
        {QStringLiteral("pl"), QLocale(QLocale::Polish)},
        {QStringLiteral("en"), QLocale(QLocale::English)},
        {QStringLiteral("de"), QLocale(QLocale::German)},
    };
    for (const auto& [code, locale] : candidates) {
        if (code == *stored) {
            _locale = locale;
            notifyListeners();
            co_return;
        }
    }
}

QCoro::Task<> LocaleProvider::setLocale(std::optional<QLocale> locale) {
    // The choice changes and listeners hear of it before storage is tried, so a failed write still
    // leaves the new language in force for this run.
    _locale = locale;
    notifyListeners();
    try {
        if (locale)
            Preferences::setString(preference_keys::localeCode, languageCode(locale->name()));
        else
            Preferences::remove(preference_keys::localeCode);
    } catch (const AppError& e) {
        qWarning("locale: cannot store the language: %s", e.what());
    }
    co_return;
}

QLocale LocaleProvider::matchSystemLanguages(const QStringList& systemLanguages) {
    // The system's order wins over the supported order: for ["fr-FR", "pl", "de"], French matches
    // nothing, and "pl" returns Polish even though German comes first in the supported list.
    for (const QString& name : systemLanguages) {
        const QString code = languageCode(name);
        for (const QLocale& supported : supportedLocales())
            if (languageCode(supported.name()) == code) return supported;
    }
    return supportedLocales().front();
}

QLocale LocaleProvider::activeLocale(const QStringList& systemLanguages) const {
    return _locale ? *_locale : matchSystemLanguages(systemLanguages);
}

bool LocaleProvider::useQtTexts(const QLocale& locale) {
    // The translator installed by the previous call. It is removed and deleted first, so after an
    // English call or a failed load no Qt translator is left installed.
    static QTranslator* installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (languageCode(locale.name()) == u"en") return true;
    auto translator = std::make_unique<QTranslator>();
    // "qt" names the catalogue that gathers Qt's modules (qtbase and the rest) for one language.
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    // Ownership passes to the static only once the translator is installed; on a failed load the
    // unique_ptr deletes it.
    installed = translator.release();
    return true;
}
