#pragma once
// The platform's file picker for one file with its bytes. The real one opens a window-modal file dialog without a
// nested event loop; tests install a double (FixedFilePicker) that answers with chosen bytes or nothing.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

struct PickedFile {
    QByteArray bytes;
    QString name;  // the file name without its folder
};

class FilePicker {
public:
    virtual ~FilePicker() = default;

    // One file with one of `extensions` (without dots, such as "png"), its bytes read; none when the user cancels
    // or the file cannot be read.
    virtual QCoro::Task<std::optional<PickedFile>> pick(QWidget* parent, QStringList extensions) = 0;

    // The installed picker: the file dialog unless a test installed another.
    static FilePicker& instance();
    // Null puts the file dialog back.
    static void setInstance(std::shared_ptr<FilePicker> picker);
};
