#include "widgets/file_picker.h"

#include "core/async.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace {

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
        // Whatever ends the dialog (a choice, cancel, its parent going) completes the pick exactly once.
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, extensions](const QString& path) mutable {
            QFile file(path);
            const QString suffix = QFileInfo(path).suffix().toLower();
            if (!extensions.contains(suffix, Qt::CaseInsensitive) || !file.open(QIODevice::ReadOnly)) {
                done.complete(std::nullopt);
                return;
            }
            done.complete(PickedFile{file.readAll(), QFileInfo(path).fileName()});
        });
        QObject::connect(dialog, &QDialog::rejected, dialog, [done]() mutable { done.complete(std::nullopt); });
        QObject::connect(dialog, &QObject::destroyed, [done]() mutable { done.complete(std::nullopt); });
        dialog->open();
        QCoro::Task<std::optional<PickedFile>> result = done.future();
        co_return co_await std::move(result);
    }
};

std::shared_ptr<FilePicker>& installed() {
    static std::shared_ptr<FilePicker> picker;
    return picker;
}

}  // namespace

FilePicker& FilePicker::instance() {
    auto& picker = installed();
    if (!picker) picker = std::make_shared<DialogFilePicker>();
    return *picker;
}

void FilePicker::setInstance(std::shared_ptr<FilePicker> picker) { installed() = std::move(picker); }
