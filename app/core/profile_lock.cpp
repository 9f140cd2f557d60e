#include "core/profile_lock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString lockSystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

constexpr QByteArrayView kBringToFront = "front\n";
constexpr QByteArrayView kBroughtToFront = "done\n";
// A local socket's path must fit sockaddr_un (108 bytes on Linux), with room for the temporary name the server
// binds first.
constexpr qsizetype kSocketPathLimit = 90;

}  // namespace

ProfileLock::ProfileLock(QString path) : _path(std::move(path)) {}

ProfileLock::~ProfileLock() {
    if (_fd >= 0) ::close(_fd);  // the system lock goes with the descriptor; the file stays for the next start
}

ProfileLock::Claim ProfileLock::claim() {
    if (_fd >= 0) return Claim::held;
    const QByteArray name = QFile::encodeName(_path);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EACCES) {
        // A lock file of ours that was made unreadable: it is ours to open again.
        struct stat info {};
        if (::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            ::chmod(name.constData(), S_IRUSR | S_IWUSR) == 0)
            fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        _error = lockSystemError(errno);
        return Claim::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Claim::inUse;
        _error = lockSystemError(error);
        return Claim::failed;
    }
    _fd = fd;
    // A file left wider by an older program is narrowed; what it says is only for people reading it, so a disk that
    // refuses the few bytes does not matter.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)))
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    const QByteArray holder = QByteArray::number(qint64(::getpid())) + '\n' +
                              QCoreApplication::applicationName().toUtf8() + '\n' +
                              QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, holder.constData(), size_t(holder.size()), 0);
    }
    return Claim::held;
}

InstanceChannel::InstanceChannel(std::function<void()> bringToFront, QObject* parent)
    : QObject(parent), _bringToFront(std::move(bringToFront)), _server(new QLocalServer(this)) {
    // Only this user may connect.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = _server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 64) socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine(64);
                if (line == kBringToFront && _bringToFront) _bringToFront();
                socket->write(kBroughtToFront.data(), kBroughtToFront.size());
                socket->disconnectFromServer();
            });
        }
    });
}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::listen(const QString& name) {
    // Whoever listened here before has ended: this process holds the profile's lock.
    QLocalServer::removeServer(name);
    return _server->listen(name);
}

QString InstanceChannel::socketNameFor(const QString& dir) {
    const QString inside = dir + QStringLiteral("/running.sock");
    if (QFile::encodeName(inside).size() < kSocketPathLimit) return inside;
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(dir), QCryptographicHash::Sha256).toHex().left(24));
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = QStringLiteral("/tmp");
    return runtime + QStringLiteral("/qalmora-") + digest + QStringLiteral(".sock");
}

bool InstanceChannel::askToBringToFront(const QString& name, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running client may be between taking the lock and listening: try again until the time is up.
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) break;
        if (deadline.hasExpired()) return false;
        ::usleep(50'000);
        if (deadline.hasExpired()) return false;
    }
    socket.write(kBringToFront.data(), kBringToFront.size());
    if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())))) return false;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) return false;
        answer += socket.readAll();
    }
    return answer.startsWith(kBroughtToFront);
}
