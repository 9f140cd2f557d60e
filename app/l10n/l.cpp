/*
 * Picks the translation table for a language code, a locale or a QObject scope, and gives plural
 * categories. There are three tables, German, English and Polish. Each is built on its first
 * lookup and shared afterwards, and any other code throws L10nError.
 */
#include "l10n/l.h"

#include <QObject>
#include <QVariant>

namespace {

QString languageOf(const QLocale& locale) {
    // QLocale::name() gives "en_CA"; its first part is the language code.
    return locale.name().section(u'_', 0, 0);
}

}  // namespace

const L& lookupL(const QString& code) {
    static const LDe de;
    static const LEn en;
    static const LPl pl;
    if (code == u"de") return de;
    if (code == u"en") return en;
    if (code == u"pl") return pl;
    throw L10nError(QStringLiteral("L.delegate failed to load unsupported locale \"%1\". This is likely an issue with "
                                   "the localizations generation tool. Please file an issue on GitHub with a "
                                   "reproducible sample app and the gen-l10n configuration that was used.")
                        .arg(code));
}

const L& lookupL(const QLocale& locale) {
    const QString code = languageOf(locale);
    // E.g. de_AT gives de. fr_FR is not supported, and passing its full name puts fr_FR into the
    // error.
    if (code == u"de" || code == u"en" || code == u"pl") return lookupL(code);
    // The locale's own text form names it in the message, country included.
    return lookupL(locale.name());
}

bool LDelegate::isSupported(const QLocale& locale) {
    const QString code = languageOf(locale);
    return code == u"de" || code == u"en" || code == u"pl";
}

const L* L::of(const QObject* context) {
    // The nearest ancestor that has the scope property decides. The result is nullptr when none
    // has it, and an unsupported code throws.
    for (const QObject* o = context; o; o = o->parent()) {
        const QVariant code = o->property(l10n::kScopeProperty);
        if (code.isValid()) return &lookupL(code.toString());
    }
    return nullptr;
}

L::Plural L::pluralCategory(qint64 n) const {
    return pluralCategory(localeName(), n);
}

L::Plural L::pluralCategory(const QString& language, qint64 n) {
    // Works on the absolute value. In Polish, 1 is One. A last digit of 2 to 4 is Few unless the
    // last two digits are 12 to 14, so 22 and 104 are Few, while 12, 112, 0, 5 and 11 are Many.
    // Other languages give One only for 1, else Other.
    const qint64 a = n < 0 ? -n : n;
    if (language == u"pl") {
        if (a == 1) return Plural::One;
        const qint64 d = a % 10, h = a % 100;
        if (d >= 2 && d <= 4 && !(h >= 12 && h <= 14)) return Plural::Few;
        return Plural::Many;
    }
    return a == 1 ? Plural::One : Plural::Other;
}
