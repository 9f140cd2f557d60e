#include "core/preferences.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "support/await_task.h"

#include <QSignalSpy>
#include "support/qt_test.h"

namespace {

QString code(const QLocale& locale) {
    return locale.name().section(u'_', 0, 0);
}

}  // namespace

class TestLocale : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Preferences::useFile(QString()); }
    void init() { Preferences::remove(QStringLiteral("locale_code")); }

    void activeLanguage_data() {
        QTest::addColumn<QVariant>("stored");  // invalid: nothing stored
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("active");
        QTest::newRow("en stored on a German system") << QVariant("en") << QStringList{"de-DE"} << "en";
        QTest::newRow("pl stored on an English system") << QVariant("pl") << QStringList{"en-US"} << "pl";
        QTest::newRow("fr stored follows the system") << QVariant("fr") << QStringList{"pl-PL", "en"} << "pl";
        QTest::newRow("region in the stored code is no match") << QVariant("en_US") << QStringList{"de"} << "de";
        QTest::newRow("nothing stored, English system") << QVariant() << QStringList{"en-GB"} << "en";
        QTest::newRow("French then Polish") << QVariant() << QStringList{"fr-FR", "pl-PL"} << "pl";
        QTest::newRow("French only") << QVariant() << QStringList{"fr-FR"} << "de";
        QTest::newRow("Czech") << QVariant() << QStringList{"cs-CZ"} << "de";
        QTest::newRow("first supported wins") << QVariant() << QStringList{"fr", "en-CA", "pl"} << "en";
        QTest::newRow("no system languages") << QVariant() << QStringList{} << "de";
        QTest::newRow("underscore form") << QVariant() << QStringList{"pl_PL"} << "pl";
    }
    void activeLanguage() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, system);
        QFETCH(QString, active);
        if (stored.isValid()) Preferences::setString(QStringLiteral("locale_code"), stored.toString());
        LocaleProvider provider;
        QSignalSpy changed(&provider, &ChangeNotifier::changed);
        awaitTask(provider.loadFromPrefs());
        QCOMPARE(code(provider.activeLocale(system)), active);
        // Only an adopted stored language notifies.
        QCOMPARE(changed.count(), provider.locale() ? 1 : 0);
    }

    void setLocaleTakesEffectAndIsStored() {
        LocaleProvider provider;
        QSignalSpy changed(&provider, &ChangeNotifier::changed);
        awaitTask(provider.setLocale(QLocale(QLocale::Polish, QLocale::Poland)));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(code(provider.activeLocale({"de"})), QStringLiteral("pl"));
        QCOMPARE(*Preferences::getString(QStringLiteral("locale_code")), QStringLiteral("pl"));

        // None removes the choice: the next start follows the system.
        awaitTask(provider.setLocale(std::nullopt));
        QCOMPARE(changed.count(), 2);
        QVERIFY(!Preferences::getString(QStringLiteral("locale_code")));
        LocaleProvider next;
        awaitTask(next.loadFromPrefs());
        QVERIFY(!next.locale());
        QCOMPARE(code(next.activeLocale({"en-US"})), QStringLiteral("en"));
    }

    // Qt's own texts follow the language; each choice replaces the one before, English takes Qt's own texts back.
    void qtTextsFollowTheLanguage_data() {
        QTest::addColumn<QStringList>("chosen");  // in order; the last one counts
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("German") << QStringList{"de"} << "&Kopieren"
                                << "Abbrechen";
        QTest::newRow("Polish") << QStringList{"pl"} << "S&kopiuj"
                                << "Anuluj";
        QTest::newRow("English") << QStringList{"en"} << "&Copy"
                                 << "Cancel";
        QTest::newRow("German, then English") << QStringList{"de", "en"} << "&Copy"
                                              << "Cancel";
        QTest::newRow("Polish, then German") << QStringList{"pl", "de"} << "&Kopieren"
                                             << "Abbrechen";
    }
    void qtTextsFollowTheLanguage() {
        QFETCH(QStringList, chosen);
        QFETCH(QString, copy);
        QFETCH(QString, cancel);
        for (const QString& language : chosen) QVERIFY(LocaleProvider::useQtTexts(QLocale(language)));
        QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Copy"), copy);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
        LocaleProvider::useQtTexts(QLocale(QLocale::English));
    }

    void supportedLocalesInOrder() {
        QStringList codes;
        for (const QLocale& l : LocaleProvider::supportedLocales()) codes << code(l);
        QCOMPARE(codes, (QStringList{"de", "en", "pl"}));
    }

    void delegateSupportsByLanguageCode_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("supported");
        QTest::newRow("English in Canada") << QLocale(QLocale::English, QLocale::Canada) << true;
        QTest::newRow("German in Austria") << QLocale(QLocale::German, QLocale::Austria) << true;
        QTest::newRow("Polish") << QLocale(QLocale::Polish) << true;
        QTest::newRow("Czech") << QLocale(QLocale::Czech) << false;
        QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << false;
    }
    void delegateSupportsByLanguageCode() {
        QFETCH(QLocale, locale);
        QFETCH(bool, supported);
        QCOMPARE(LDelegate::isSupported(locale), supported);
        if (supported) {
            QCOMPARE(LDelegate::load(locale).localeName(), code(locale));
        } else {
            try {
                lookupL(locale);
                QFAIL("no error");
            } catch (const L10nError& e) {
                QCOMPARE(e.message(),
                         QStringLiteral("L.delegate failed to load unsupported locale \"%1\". This is likely an issue "
                                        "with the localizations generation tool. Please file an issue on GitHub with "
                                        "a reproducible sample app and the gen-l10n configuration that was used.")
                             .arg(locale.name()));
            }
        }
        QVERIFY(!LDelegate::shouldReload(LDelegate()));
    }

    void pluralCategories_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<int>("category");
        using P = L::Plural;
        const struct {
            const char* lang;
            qint64 n;
            P p;
        } rows[] = {
            {"en", 0, P::Other},  {"en", 1, P::One},    {"en", 2, P::Other}, {"de", 1, P::One},   {"de", 21, P::Other},
            {"pl", 0, P::Many},   {"pl", 1, P::One},    {"pl", 2, P::Few},   {"pl", 4, P::Few},   {"pl", 5, P::Many},
            {"pl", 11, P::Many},  {"pl", 12, P::Many},  {"pl", 14, P::Many}, {"pl", 21, P::Many}, {"pl", 22, P::Few},
            {"pl", 101, P::Many}, {"pl", 112, P::Many}, {"pl", 124, P::Few},
        };
        for (const auto& r : rows)
            QTest::addRow("%s %lld", r.lang, static_cast<long long>(r.n))
                << QString::fromLatin1(r.lang) << r.n << int(r.p);
    }
    void pluralCategories() {
        QFETCH(QString, language);
        QFETCH(qint64, n);
        QFETCH(int, category);
        QCOMPARE(int(L::pluralCategory(language, n)), category);
    }

    void textsPerLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("typing");
        QTest::addColumn<QString>("hint");
        QTest::newRow("en one") << "en" << qint64(1) << "Someone is typing..."
                                << "Message #general";
        QTest::newRow("en three") << "en" << qint64(3) << "3 people are typing..."
                                  << "Message #general";
        QTest::newRow("de two") << "de" << qint64(2) << "2 Personen schreiben..."
                                << "Nachricht an #general";
        QTest::newRow("pl one") << "pl" << qint64(1) << "Ktoś pisze..."
                                << "Napisz na #general";
        // Polish lists only one and other for this text; "few" and "many" counts take the other form.
        QTest::newRow("pl few") << "pl" << qint64(3) << "3 osoby piszą..."
                                << "Napisz na #general";
        QTest::newRow("pl many") << "pl" << qint64(5) << "5 osoby piszą..."
                                 << "Napisz na #general";
    }
    void textsPerLanguage() {
        QFETCH(QString, language);
        QFETCH(qint64, count);
        QFETCH(QString, typing);
        QFETCH(QString, hint);
        const L& l = lookupL(language);
        QCOMPARE(l.localeName(), language);
        QCOMPARE(l.chatTyping(count), typing);
        QCOMPARE(l.chatMessageHint(QStringLiteral("general")), hint);
    }

    void argumentsAreNotReexpanded() {
        // A channel name that looks like a placeholder or a %-argument comes out as it is.
        QCOMPARE(lookupL(QStringLiteral("en")).chatMessageHint(QStringLiteral("{channelName} %1")),
                 QStringLiteral("Message #{channelName} %1"));
    }

    void ofFindsTheNearestScope() {
        QObject root, outer, inner;
        outer.setParent(&root);
        inner.setParent(&outer);
        QVERIFY(!L::of(&inner));
        root.setProperty(l10n::kScopeProperty, QStringLiteral("de"));
        QCOMPARE(L::of(&inner)->localeName(), QStringLiteral("de"));
        outer.setProperty(l10n::kScopeProperty, QStringLiteral("pl"));
        QCOMPARE(L::of(&inner)->localeName(), QStringLiteral("pl"));
    }
};

QTEST_GUILESS_MAIN(TestLocale)
#include "test_locale.moc"
