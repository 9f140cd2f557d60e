#include "core/json.h"
#include "core/preferences.h"

#include "support/qt_test.h"

class TestPreferences : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp_;
    QString file() const { return tmp_->filePath(QStringLiteral("prefs/preferences.json")); }

private Q_SLOTS:
    void init() {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        Preferences::useFile(file());
    }
    void cleanup() { Preferences::useFile(QString()); }

    void valuesSurviveARestartInTheirOrder() {
        Preferences::setString(QStringLiteral("locale_code"), QStringLiteral("pl"));
        Preferences::setString(QStringLiteral("drafts"), QStringLiteral("{\"c1\":\"zażółć\"}"));
        Preferences::setString(QStringLiteral("active_theme"), QStringLiteral("{}"));
        Preferences::remove(QStringLiteral("active_theme"));
        Preferences::setString(QStringLiteral("locale_code"), QStringLiteral("de"));

        Preferences::useFile(file());  // as at the next start
        QCOMPARE(*Preferences::getString(QStringLiteral("locale_code")), u"de");
        QCOMPARE(*Preferences::getString(QStringLiteral("drafts")), QStringLiteral("{\"c1\":\"zażółć\"}"));
        QVERIFY(!Preferences::getString(QStringLiteral("active_theme")));
        QFile f(file());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const Json doc = json::parse(f.readAll());
        QCOMPARE(doc.size(), 2u);
        QCOMPARE(doc.begin().key(), std::string("locale_code"));
    }

    void unreadableFileStartsEmptyAndIsReplacedWhole() {
        QDir().mkpath(QFileInfo(file()).absolutePath());
        {
            QFile f(file());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"locale_code\":\"de\"");  // cut off mid-write by an older program
        }
        Preferences::useFile(file());
        QVERIFY(!Preferences::getString(QStringLiteral("locale_code")));
        Preferences::setString(QStringLiteral("preferred_mic_device_id"), QStringLiteral("mic-2"));
        Preferences::useFile(file());
        QCOMPARE(*Preferences::getString(QStringLiteral("preferred_mic_device_id")), u"mic-2");
    }

    void dataFolderFollowsTheOverrideElseTheProductNames() {
        qputenv("QALMORA_DATA_DIR", tmp_->path().toUtf8());
        QCOMPARE(Preferences::defaultPath(), QDir(tmp_->path()).absoluteFilePath(QStringLiteral("preferences.json")));
        qunsetenv("QALMORA_DATA_DIR");
        // This test program has no names of its own, as the launcher has none.
        QVERIFY2(applicationDataDirectory().endsWith(u"/com.qalmora/QALMORA"), qPrintable(applicationDataDirectory()));
        QCOMPARE(QCoreApplication::organizationName(), u"com.qalmora");
    }

    void namesTheApplicationSetItselfAreKept() {
        const QString before = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("Custom"));
        QVERIFY(applicationDataDirectory().endsWith(u"/Custom"));
        QCoreApplication::setApplicationName(before);
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
