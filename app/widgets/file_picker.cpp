#include "widgets/file_picker.h"

#include "core/async.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QThreadPool>

namespace {

// Reads `path` on a pool thread and completes `done` back on the UI thread. A file that grew past the cap after it
// was chosen fails the same way as one that was too large from the start.
void readOffThread(const QString& path, const QString& name, Completer<std::optional<PickedFile>> done) {
    QThreadPool::globalInstance()->start([path, name, done]() mutable {
        std::optional<PickedFile> picked;
        qint64 tooLarge = -1;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.read(FilePicker::kMaxBytes + 1);
            if (bytes.size() > FilePicker::kMaxBytes)
                tooLarge = file.size();
            else if (file.error() == QFileDevice::NoError)
                picked = PickedFile{std::move(bytes), name};
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done, picked = std::move(picked), tooLarge]() mutable {
                if (tooLarge >= 0)
                    done.fail(FileTooLargeError(tooLarge));
                else
                    done.complete(std::move(picked));
            },
            Qt::QueuedConnection);
    });
}

class DialogFilePicker : public FilePicker {
public:
    QCoro::Task<std::optional<PickedFile>> pick(QWidget* parent, QStringList extensions) override {
        QStringList patterns;
        for (const QString& e : extensions) patterns << QStringLiteral("*.") + e;
        auto* dialog = new QFileDialog(parent, QString(), QString(), patterns.join(u' '));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        Completer<std::optional<PickedFile>> done;
        // Set once a chosen file is being read: the dialog closing (and deleting itself) then ends nothing.
        auto reading = std::make_shared<bool>(false);
        // Whatever ends the dialog (a choice, cancel, its parent going) completes the pick exactly once.
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [done, extensions, reading](const QString& path) mutable {
                             const QFileInfo info(path);
                             if (!extensions.contains(info.suffix().toLower(), Qt::CaseInsensitive)) {
                                 done.complete(std::nullopt);
                                 return;
                             }
                             // The size is checked before anything is read, and the bytes are read away from the UI
                             // thread.
                             if (info.size() > kMaxBytes) {
                                 done.fail(FileTooLargeError(info.size()));
                                 return;
                             }
                             *reading = true;
                             readOffThread(path, info.fileName(), done);
                         });
        QObject::connect(dialog, &QDialog::rejected, dialog, [done, reading]() mutable {
            if (!*reading) done.complete(std::nullopt);
        });
        QObject::connect(dialog, &QObject::destroyed, [done, reading]() mutable {
            if (!*reading) done.complete(std::nullopt);
        });
        dialog->open();
        QCoro::Task<std::optional<PickedFile>> result = done.future();
        co_return co_await std::move(result);
    }
};

std::shared_ptr<FilePicker>& installedPicker() {
    static std::shared_ptr<FilePicker> picker;
    return picker;
}

}  // namespace

FilePicker& FilePicker::instance() {
    auto& picker = installedPicker();
    if (!picker) picker = std::make_shared<DialogFilePicker>();
    return *picker;
}

void FilePicker::setInstance(std::shared_ptr<FilePicker> picker) {
    installedPicker() = std::move(picker);
}
