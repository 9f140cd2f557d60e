#pragma once
// One running client per profile, so that two processes never write one encrypted store. The lock is the system's
// lock on the file "running.lock" in the profile folder, which ends with the process that holds it: only a client
// that runs refuses a start. What the file holds (the holder's process id, host and program, for people) plays no
// part, so an empty, damaged or stale file is simply taken over. The file is created owner-only (0600).
//
// The client that holds the lock also listens for later starts on the profile, on a local socket in the profile
// folder that only its user may reach: a later start asks it to bring its window to the front, then ends.

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

class ProfileLock {
public:
    enum class Claim {
        held,    // this process holds the lock now
        inUse,   // a running process holds it
        failed,  // the lock file cannot be opened or locked: error() says why
    };

    explicit ProfileLock(QString path);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    Claim claim();
    const QString& error() const { return _error; }
    const QString& path() const { return _path; }

private:
    QString _path;
    QString _error;
    int _fd = -1;
};

// The running client's side of the hand-over: calls `bringToFront` for every later start that asks.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(std::function<void()> bringToFront, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Listens at `name` (see socketNameFor); false when it cannot.
    bool listen(const QString& name);

    // The socket of the profile folder `dir`: inside it when the path is short enough for a local socket, else in
    // the user's runtime folder under a name derived from it.
    static QString socketNameFor(const QString& dir);
    // A later start: asks the client listening at `name` to bring its window to the front. True once it answered;
    // waits at most `timeoutMs` in all.
    static bool askToBringToFront(const QString& name, int timeoutMs);

private:
    std::function<void()> _bringToFront;
    QLocalServer* _server;
};
