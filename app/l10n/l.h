#pragma once
// The localised texts: `L` with LEn, LDe and LPl (generated from the tables in texts/), the lookup by locale and the
// delegate that tells which locales the client speaks.

#include "core/errors.h"

#include <qalmora/l10n_texts.h>

#include <QLocale>
#include <QString>

// The implementation of `locale`'s language code. Fails with L10nError for a language that isSupported rejects.
const L& lookupL(const QLocale& locale);
const L& lookupL(const QString& languageCode);

class L10nError : public AppError {
    using AppError::AppError;
};

// Where the active L is found: the widget that carries it (the application root) marks itself with the language
// code; L::of walks up from any widget to the nearest mark.
namespace l10n {
inline constexpr const char* kScopeProperty = "qalmoraLanguage";
}

// Which locales the client speaks; the application loads the implementation through it.
class LDelegate {
public:
    // By language code only: "en_CA" is English; country and script are ignored.
    static bool isSupported(const QLocale& locale);
    static const L& load(const QLocale& locale) { return lookupL(locale); }
    static bool shouldReload(const LDelegate&) { return false; }
};
