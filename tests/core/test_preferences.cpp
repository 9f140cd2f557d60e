/*
 * Tests the preferences store, a process-wide key/value store kept as one JSON file. Each test
 * binds it to a fresh temporary file in init and rebinds it to an empty path in cleanup. Setters
 * change memory at once; the file follows after a pause or on flush, and binding the same path
 * again reads the file back as the next start would. The tests check order and removal across that
 * reload, owner-only modes on the file and on the folders it creates, that a refused write leaves
 * the old file whole with nothing beside it, that a burst of changes gives one write, and how the
 * data folder is chosen.
 */
#include "core/json.h"
#include "core/preferences.h"

#include "support/qt_test.h"

#include <QScopeGuard>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

class TestPreferences : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _tmp;
    // Two levels under the temporary folder, so the store must make the prefs folder itself; the
    // file does not exist until the first write.
    QString file() const { return _tmp->filePath(QStringLiteral("prefs/preferences.json")); }

private Q_SLOTS:
    // A new temporary folder for every test, bound before any setter runs, so no value or file is
    // carried from one test into the next.
    void init() {
        _tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(_tmp->isValid());
        Preferences::useFile(file());
    }
    // Runs while this test's temporary folder still exists; it is only destroyed when the next
    // init replaces it.
    void cleanup() { Preferences::useFile(QString()); }

    // Trace: locale_code is set first, then drafts; active_theme is set and removed; locale_code
    // is set again last. The reload must still list locale_code first, so a rewrite keeps a key's
    // first place.
    void valuesSurviveARestartInTheirOrder() {
        Preferences::setString(QStringLiteral("locale_code"), QStringLiteral("pl"));
        // Non-ASCII text checks that the value survives the file's encoding unchanged.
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
        // Two entries: the removed key leaves nothing in the file, not an empty or null entry.
        QCOMPARE(doc.size(), 2u);
        QCOMPARE(doc.begin().key(), std::string("locale_code"));
    }

    // The file holds unsent drafts in the clear: nobody but the owner reads it or lists its folder.
    void fileAndTheFoldersMadeForItAreOwnerOnly_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("wideFileBefore");
        QTest::newRow("one new folder") << QStringLiteral("prefs/preferences.json") << false;
        QTest::newRow("two new folders") << QStringLiteral("a/b/preferences.json") << false;
        // The file already exists with mode 0644 before the store writes it.
        QTest::newRow("a wide file from before") << QStringLiteral("prefs/preferences.json") << true;
    }
    void fileAndTheFoldersMadeForItAreOwnerOnly() {
        QFETCH(QString, relative);
        QFETCH(bool, wideFileBefore);
        const QString path = _tmp->filePath(relative);
        const auto ownerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const auto ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        if (wideFileBefore) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("{}");
            old.close();
            QVERIFY(QFile::setPermissions(path, ownerOnlyFile | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        Preferences::useFile(path);
        Preferences::setString(QStringLiteral("drafts"), QStringLiteral("{\"c1\":\"secret\"}"));
        Preferences::flush();
        // Only the owner, group and other bits are compared. The result must be exactly owner read
        // and write, so a leftover 0644 gives extra read bits and fails.
        QCOMPARE(QFileInfo(path).permissions() & (ownerOnlyFile | others), ownerOnlyFile);
        // In the wide-file row the test made the folder itself with mkpath, so the folders are not
        // the store's and are not checked.
        if (!wideFileBefore) {
            // Every folder the store made, up to the temporary folder that existed before.
            for (QString dir = QFileInfo(path).absolutePath(); dir != QDir(_tmp->path()).absolutePath();
                 dir = QFileInfo(dir).absolutePath()) {
                // For "a/b/preferences.json" this checks a/b and then a, and stops at the
                // temporary folder.
                QCOMPARE(QFileInfo(dir).permissions() & (ownerOnlyFolder | others), ownerOnlyFolder);
            }
        }
    }

    // The disk refuses the new file (a file size limit of nothing binds every user, root too, like a full disk):
    // the old file stays whole, theme, language and drafts with it, and nothing is left beside it.
    void aWriteTheDiskRefusesKeepsTheOldFile() {
        Preferences::setString(QStringLiteral("locale_code"), QStringLiteral("pl"));
        Preferences::setString(QStringLiteral("drafts"), QStringLiteral("{\"c1\":\"half a thought\"}"));
        Preferences::flush();
        QFile f(file());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        // The baseline must really be on disk before the limit is set.
        QVERIFY(!before.isEmpty());

        rlimit was{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &was), 0);
        rlimit nothing = was;
        // Only the soft limit is set to zero, so the saved limit can be put back.
        nothing.rlim_cur = 0;
        // A write past the file size limit raises SIGXFSZ, which would end the process. Ignored,
        // the write fails with an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Restores the limit and the handler if a failed check leaves the test early.
        auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &was);
            std::signal(SIGXFSZ, oldHandler);
        });
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &nothing), 0);
        Preferences::setString(QStringLiteral("locale_code"), QStringLiteral("de"));
        Preferences::flush();
        // Restored by hand before the checks, so the reads and writes that follow run without the
        // limit.
        restore.dismiss();
        ::setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // Hidden files are listed too: no temporary file of the refused write may remain.
        QCOMPARE(QDir(QFileInfo(file()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("preferences.json")});
        Preferences::useFile(file());  // as at the next start
        // The reload gives pl, so the refused de never reaches the file afterwards either.
        QCOMPARE(*Preferences::getString(QStringLiteral("locale_code")), u"pl");
        QCOMPARE(*Preferences::getString(QStringLiteral("drafts")), QStringLiteral("{\"c1\":\"half a thought\"}"));
    }

    // The folder of the file is the application's own: one that an older program made wider is narrowed.
    void aWideFolderOfTheFileIsNarrowed() {
        const QString folder = QFileInfo(file()).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        // Set explicitly, because mkpath applies the umask and might already give 0700.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        Preferences::setString(QStringLiteral("locale_code"), QStringLiteral("pl"));
        Preferences::flush();
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }

    // Changes are served from memory at once; the file follows a short pause after a burst of them, written once,
    // and a flush (as at the end of the process or a change of file) writes what still waits.
    void aBurstOfChangesWritesTheFileOnce_data() {
        QTest::addColumn<int>("changes");
        QTest::addColumn<bool>("waitForThePause");
        QTest::newRow("one change, pause") << 1 << true;
        QTest::newRow("a slider's 60 steps, pause") << 60 << true;
        QTest::newRow("60 steps, flushed before the pause") << 60 << false;
    }
    void aBurstOfChangesWritesTheFileOnce() {
        QFETCH(int, changes);
        QFETCH(bool, waitForThePause);
        // The write counter lives for the whole process, so the test counts from its value before
        // these changes.
        const int writesBefore = Preferences::fileWrites();
        for (int i = 1; i <= changes; ++i) {
            Preferences::setString(QStringLiteral("active_theme"), QString::number(i));
            // Each change can be read back from memory at once, before any write.
            QCOMPARE(*Preferences::getString(QStringLiteral("active_theme")), QString::number(i));
        }
        // No write happens in the setter itself: the file is still missing after all the changes.
        QVERIFY(!QFileInfo::exists(file()));
        if (waitForThePause) {
            // Polls while the event loop runs, which lets the store's pause timer fire; it gives
            // up after 5 s.
            QTRY_COMPARE_WITH_TIMEOUT(Preferences::fileWrites(), writesBefore + 1, 5000);
        } else {
            Preferences::flush();
            QCOMPARE(Preferences::fileWrites(), writesBefore + 1);
        }
        QFile f(file());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The one write holds the last value, for example "60" in the 60-step rows.
        QCOMPARE(json::parse(f.readAll()).at("active_theme"), Json(std::to_string(changes)));
        // Waits long enough for a timer left running after the flush to cause a second write;
        // there must be none.
        QTest::qWait(400);
        QCOMPARE(Preferences::fileWrites(), writesBefore + 1);
    }

    void makeOwnerOnlyPathLeavesExistingFoldersAlone() {
        // Mode 0755: read and execute for all, write for the owner only.
        const auto wide = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                          QFileDevice::ExeOther;
        const QString base = _tmp->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(base));
        QVERIFY(QFile::setPermissions(base, wide));
        QVERIFY(makeOwnerOnlyPath(base + QStringLiteral("/mine")));
        // The folder that existed keeps all its wide bits; only the new "mine" is made.
        QCOMPARE(QFileInfo(base).permissions() & wide, wide);
        QVERIFY(QFileInfo(base + QStringLiteral("/mine")).isDir());
        // A file where a folder should be.
        QFile blocker(_tmp->filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The call reports failure with false when a file stands where a folder of the path should
        // be.
        QVERIFY(!makeOwnerOnlyPath(_tmp->filePath(QStringLiteral("blocker/inner"))));
    }

    void unreadableFileStartsEmptyAndIsReplacedWhole() {
        QDir().mkpath(QFileInfo(file()).absolutePath());
        {
            QFile f(file());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"locale_code\":\"de\"");  // cut off mid-write by an older program
        }
        Preferences::useFile(file());
        // A file that cannot be parsed gives an empty store; no part of it is recovered.
        QVERIFY(!Preferences::getString(QStringLiteral("locale_code")));
        Preferences::setString(QStringLiteral("preferred_mic_device_id"), QStringLiteral("mic-2"));
        Preferences::useFile(file());
        // The reload finds the new key, so the next write replaced the damaged file rather than
        // adding to it.
        QCOMPARE(*Preferences::getString(QStringLiteral("preferred_mic_device_id")), u"mic-2");
    }

    void dataFolderFollowsTheOverrideElseTheProductNames() {
        qputenv("QALMORA_DATA_DIR", _tmp->path().toUtf8());
        // The override folder holds the file directly as preferences.json.
        QCOMPARE(Preferences::defaultPath(), QDir(_tmp->path()).absoluteFilePath(QStringLiteral("preferences.json")));
        qunsetenv("QALMORA_DATA_DIR");
        // This test program has no names of its own, as the launcher has none.
        QVERIFY2(applicationDataDirectory().endsWith(u"/com.qalmora/QALMORA"), qPrintable(applicationDataDirectory()));
        // With no names of its own, the program has the default organization name set on it after
        // the data folder is asked for.
        QCOMPARE(QCoreApplication::organizationName(), u"com.qalmora");
    }

    void namesTheApplicationSetItselfAreKept() {
        const QString before = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("Custom"));
        // An application name set beforehand ends the path in place of the default one.
        QVERIFY(applicationDataDirectory().endsWith(u"/Custom"));
        // Restored so the later tests see the names as they were.
        QCoreApplication::setApplicationName(before);
    }
};

// Creates a core application without a GUI; the pause timer needs its event loop.
QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
