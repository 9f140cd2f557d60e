/*
 * Tests the seams the client uses to pick files and to open addresses, plus one resource check.
 * FilePicker and UrlLauncher each keep a process-wide instance that a test may replace with
 * setInstance, and cleanup resets both to nullptr so a replacement never reaches the next test.
 * The dialog tests drive the real picker: a coroutine starts a pick, the test finds the
 * QFileDialog among the parent's children and ends it, and then it waits until the coroutine has
 * finished.
 */
#include "support/await_task.h"
#include "widgets/file_picker.h"
#include "widgets/fixed_file_picker.h"
#include "widgets/recording_url_launcher.h"
#include "widgets/url_launcher.h"

#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>
#include "support/qt_test.h"

#include <memory>

namespace {

// Filled when the pick ends; done tells "not yet finished" apart from "finished with no file".
struct Outcome {
    bool done = false;
    std::optional<PickedFile> file;
};

// Called without being awaited: the test finds the open dialog right after the call while the
// coroutine waits on it. out must outlive the pick.
QCoro::Task<> pickInto(QWidget* parent, QStringList extensions, Outcome& out) {
    QCoro::Task<std::optional<PickedFile>> task = FilePicker::instance().pick(parent, std::move(extensions));
    out.file = co_await std::move(task);
    out.done = true;
}

const QStringList kImages = {"png", "jpg", "jpeg", "webp", "gif"};

}  // namespace

class TestPlatformLayers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The client has one logo picture: the sign-in screen and the rail's home tile draw the same asset.
    void oneLogoPicture() {
        QFile auth(QStringLiteral(":/auth/logo.png"));
        QVERIFY(auth.open(QIODevice::ReadOnly));
        QVERIFY(!QImage::fromData(auth.readAll()).isNull());
        QVERIFY(!QFile::exists(QStringLiteral(":/home/logo.png")));
    }
    // Runs after each test, so a picker or launcher that a test installs never outlives it.
    void cleanup() {
        FilePicker::setInstance(nullptr);
        UrlLauncher::setInstance(nullptr);
    }

    // The dialog opens without a nested event loop; whatever ends it ends the pick.
    void theDialogPickerReadsTheChosenFile_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("ending");  // "accept", "reject" or "close parent"
        QTest::addColumn<bool>("picked");
        // "Me.PNG" is returned although the list holds "png", so extensions match without regard
        // to case; a .txt file chosen by name is not returned.
        QTest::newRow("an image") << "Me.PNG"
                                  << "accept" << true;
        QTest::newRow("another extension") << "notes.txt"
                                           << "accept" << false;
        QTest::newRow("cancelled") << "me.png"
                                   << "reject" << false;
        QTest::newRow("parent gone") << "me.png"
                                     << "close parent" << false;
    }
    void theDialogPickerReadsTheChosenFile() {
        QFETCH(QString, fileName);
        QFETCH(QString, ending);
        QFETCH(bool, picked);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes need not form a valid image; the picker is expected to hand back the file's
        // bytes unchanged.
        file.write("\x89PNG picture bytes");
        file.close();

        auto parent = std::make_unique<QWidget>();
        parent->show();
        Outcome out;
        pickInto(parent.get(), kImages, out);
        // The dialog is a child of parent, which is why destroying parent ends it in the "parent
        // gone" row.
        auto* dialog = parent->findChild<QFileDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!out.done);
        if (ending == u"accept") {
            dialog->setDirectory(dir.path());
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();
        } else if (ending == u"reject") {
            dialog->reject();
        } else {
            // Deleting the parent deletes the dialog with it, and the pick must still end, with no
            // file.
            parent.reset();
        }
        // Waits for the coroutine to resume, which happens from the event loop.
        QTRY_VERIFY(out.done);
        QCOMPARE(out.file.has_value(), picked);
        if (picked) {
            QCOMPARE(out.file->bytes, QByteArray("\x89PNG picture bytes"));
            QCOMPARE(out.file->name, fileName);
        }
    }

    // The size is checked before the file is read; up to the cap the bytes arrive whole (read on a worker thread).
    void theDialogPickerRefusesFilesOverTheCap_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("refused");
        // Exactly kMaxBytes is read; one byte more throws FileTooLargeError instead of giving a
        // file.
        QTest::newRow("at the cap") << FilePicker::kMaxBytes << false;
        QTest::newRow("one byte over") << FilePicker::kMaxBytes + 1 << true;
    }
    void theDialogPickerRefusesFilesOverTheCap() {
        QFETCH(qint64, size);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize sets the exact size without writing content; the added bytes read as zeros.
        QVERIFY(file.resize(size));
        file.close();
        auto parent = std::make_unique<QWidget>();
        parent->show();
        std::optional<PickedFile> picked;
        bool done = false, tooLarge = false;
        auto run = [&]() -> QCoro::Task<> {
            try {
                auto task = FilePicker::instance().pick(parent.get(), kImages);
                picked = co_await task;
            } catch (const FileTooLargeError& e) {
                // tooLarge is set only when the error reports the file's actual size, so a wrong
                // size fails the comparison as well.
                tooLarge = e.size == size;
            }
            done = true;
        };
        run();
        auto* dialog = parent->findChild<QFileDialog*>();
        QVERIFY(dialog);
        dialog->setDirectory(dir.path());
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
        QTRY_VERIFY(done);
        QCOMPARE(tooLarge, refused);
        QCOMPARE(picked.has_value(), !refused);
        // Up to the cap the bytes arrive whole, so their count equals the file size.
        if (picked) QCOMPARE(picked->bytes.size(), size);
    }

    // With one queued answer, the fixed picker returns it for the first pick and nothing for the
    // second, and it records each extension list it was asked with, in order.
    void theDoubleAnswersInTurnThenCancels() {
        auto picker = std::make_shared<FixedFilePicker>();
        picker->answers.push_back(PickedFile{"abc", "a.png"});
        FilePicker::setInstance(picker);
        const auto first = awaitTask(FilePicker::instance().pick(nullptr, kImages));
        QVERIFY(first);
        QCOMPARE(first->name, QStringLiteral("a.png"));
        QVERIFY(!awaitTask(FilePicker::instance().pick(nullptr, {"png"})));
        QCOMPARE(picker->asked, (std::vector<QStringList>{kImages, {"png"}}));
    }

    void onlyWebAddressesAreLaunched_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        // Only http and https addresses that have a host are opened, whatever the case of the
        // scheme.
        QTest::newRow("https") << "https://qalmora.example/download" << true;
        QTest::newRow("http, upper-case scheme") << "HTTP://127.0.0.1:8080/x" << true;
        QTest::newRow("file") << "file:///C:/Windows/System32/calc.exe" << false;
        QTest::newRow("custom scheme") << "ms-settings:privacy" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("empty") << "" << false;
    }
    void onlyWebAddressesAreLaunched() {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        auto launcher = std::make_shared<RecordingUrlLauncher>();
        UrlLauncher::setInstance(launcher);
        // open reports whether it handed the address on, and a refusal must leave the recording
        // launcher empty.
        QCOMPARE(UrlLauncher::open(QUrl(address)), opened);
        QCOMPARE(launcher->opened.size(), opened ? 1 : 0);
        if (opened) QCOMPARE(launcher->opened.front(), QUrl(address));
    }
};

// QTEST_MAIN provides the application that the dialogs and coroutines need.
QTEST_MAIN(TestPlatformLayers)
#include "test_platform_layers.moc"
