/*
 * Writes a file under a fresh owner-only temporary name and renames it over the target only once
 * the data is flushed. It also creates or narrows a private folder. Failures come back as text
 * built from strerror, or as false.
 */
#include "core/owner_only_file.h"

#include "core/preferences.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The whole of `content`, past short writes and interruptions; false with errno set when the disk refuses.
bool writeAll(int fd, QByteArrayView content) {
    const char* at = content.data();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0) {
            // A write interrupted by a signal is retried; a short write only moves the position
            // on.
            if (errno == EINTR) continue;
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

}  // namespace

QString owner_only::replaceFile(const QString& path, QByteArrayView content) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = target + ".new-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        // O_EXCL fails with EEXIST on a name already taken, so another random name is tried, at
        // most 16 times; O_NOFOLLOW refuses a symbolic link.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
        // Any other error ends the search, and errno is kept for the message.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return QStringLiteral("cannot create a file beside %1: %2").arg(path, systemError(errno));
    // Every step is checked before the rename: a write the disk refused, or data the disk could not keep, must never
    // take the old file's place.
    const bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    // Copied at once, since close may overwrite errno.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    const int closeError = errno;
    if (!written || !closed) {
        ::unlink(temporary.constData());
        // The close error is reported only when writing and fsync both succeeded.
        return QStringLiteral("cannot write %1: %2").arg(path, systemError(written ? closeError : writeError));
    }
    // rename puts the new file in the target's place in one step, so the path shows either the old
    // file or the new one.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.constData());
        return QStringLiteral("cannot replace %1: %2").arg(path, systemError(renameError));
    }
    return {};
}

bool owner_only::makePrivateFolder(const QString& path) {
    if (!makeOwnerOnlyPath(path)) return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // A folder owned by another user, or one already closed to group and others, is accepted as it
    // is.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return true;
    return ::chmod(name.constData(), S_IRWXU) == 0;
}
