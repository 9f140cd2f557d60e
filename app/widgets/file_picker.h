#pragma once
// The platform's file picker for one file with its bytes. The real one opens a window-modal file dialog without a
// nested event loop and reads the chosen file on a worker thread; tests install a double (FixedFilePicker) that
// answers with chosen bytes or nothing.

#include "widgets/upload_limit.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

class QWidget;

struct PickedFile {
    QByteArray bytes;
    QString name;  // the file name without its folder
};

// A chosen file larger than FilePicker::kMaxBytes: refused before any of it is read.
class FileTooLargeError : public std::runtime_error {
public:
    explicit FileTooLargeError(qint64 size) : std::runtime_error("file too large"), size(size) {}
    qint64 size;
};

class FilePicker {
public:
    // The largest file a pick reads: the upload limit, which is the image loader's download cap.
    static constexpr qint64 kMaxBytes = upload_limit::kMaxBytes;

    virtual ~FilePicker() = default;

    // One file with one of `extensions` (without dots, such as "png"), its bytes read; none when the user cancels
    // or the file cannot be read. Fails with FileTooLargeError for a file over kMaxBytes.
    virtual QCoro::Task<std::optional<PickedFile>> pick(QWidget* parent, QStringList extensions) = 0;

    // The installed picker: the file dialog unless a test installed another.
    static FilePicker& instance();
    // Null puts the file dialog back.
    static void setInstance(std::shared_ptr<FilePicker> picker);
};
