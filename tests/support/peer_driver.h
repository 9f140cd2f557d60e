#pragma once
// A client in a child process (the secure store is one per process) that a test drives over its standard input and
// output: one JSON command per line, each answered on one line, in order. The child side is a PeerDriver whose
// `perform` runs one command on its AppState; the test side is a PeerProcess. The test program starts the child
// by running itself with "FLAG REST GATEWAY", and its main hands those to `runPeerDriver`.

#include "core/memory_secure_store.h"
#include "core/preferences.h"
#include "core/secure_storage.h"
#include "state/app_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include "support/qt_test.h"

#include <qcoro/qcorotask.h>

#include <unistd.h>

#include <deque>
#include <functional>

namespace peer_driver {

inline QString str(const Json& c, const char* key) {
    return json::requireString(c, key);
}

// ---------------------------------------------------------------- the child side

class PeerDriver : public QObject {
public:
    PeerDriver(const QString& restBase, const QString& gatewayUrl) : state(restBase, gatewayUrl, Clock::system()) {
        QObject::connect(&_input, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

    AppState state;

protected:
    // Runs one command; its result is the answer's "result", a throw its "error".
    virtual QCoro::Task<Json> perform(Json command) = 0;

    std::optional<ChannelModel> channel(const QString& id) const {
        for (const ServerModel& server : state.servers)
            for (const ChannelModel& c : server.channels)
                if (c.id == id) return c;
        for (const ChannelModel& c : state.dmChannels)
            if (c.id == id) return c;
        return std::nullopt;
    }

private:
    void readInput() {
        char buffer[65536];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        _pending.append(buffer, n);
        for (qsizetype end; (end = _pending.indexOf('\n')) >= 0;) {
            _queue.push_back(_pending.left(end));
            _pending.remove(0, end + 1);
        }
        if (!_busy) next();
    }

    void next() {
        if (_queue.empty()) return;
        _busy = true;
        const QByteArray line = _queue.front();
        _queue.pop_front();
        serve(line);
    }

    QCoro::Task<> serve(QByteArray line) {
        Json reply = Json::object();
        try {
            Json result = co_await perform(json::parse(line));
            reply["ok"] = true;
            reply["result"] = std::move(result);
        } catch (const std::exception& e) {
            reply["ok"] = false;
            reply["error"] = e.what();
        }
        const QByteArray out = json::serialize(reply) + '\n';
        if (::write(1, out.constData(), size_t(out.size())) < 0) QCoreApplication::quit();
        _busy = false;
        next();
    }

    QSocketNotifier _input{0, QSocketNotifier::Read};
    QByteArray _pending;
    std::deque<QByteArray> _queue;
    bool _busy = false;
};

// The child's main: a store in memory, no preferences file, and `Driver` serving commands until its input closes.
template <class Driver>
int runPeerDriver(const char* restBase, const char* gatewayUrl) {
    SecureStorage::setBackend(std::make_shared<MemorySecureStore>());
    Preferences::useFile(QString());
    Driver driver(QString::fromUtf8(restBase), QString::fromUtf8(gatewayUrl));
    return QCoreApplication::exec();
}

// ---------------------------------------------------------------- the test side

class PeerProcess {
public:
    // Starts this program again as a child with `flag`; `name` says which child an error is about.
    PeerProcess(const QString& flag, const QString& restBase, const QString& gatewayUrl,
                QString name = QStringLiteral("peer"))
        : _name(std::move(name)) {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QCoreApplication::applicationFilePath(), {flag, restBase, gatewayUrl});
        _process.waitForStarted();
    }
    ~PeerProcess() {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(3000)) _process.kill();
    }

    // Runs one command in the child; the test's event loop (and with it the service) keeps running meanwhile.
    Json call(Json command, int timeoutMs = 20000) {
        post(command);
        return answer(timeoutMs, json::toQString(json::dump(command)));
    }
    // A command sent without waiting; `answer` reads its reply later (commands are answered in order).
    void post(const Json& command) { _process.write(json::serialize(command) + '\n'); }
    Json answer(int timeoutMs = 20000, const QString& what = QStringLiteral("a command")) {
        QElapsedTimer waited;
        waited.start();
        while (!_process.canReadLine() && waited.elapsed() < timeoutMs) QTest::qWait(5);
        if (!_process.canReadLine()) throw AppError(_name + ": no answer to " + what);
        Json reply = json::parse(_process.readLine());
        if (!reply.at("ok").get<bool>())
            throw AppError(_name + ": " + what + " failed: " + json::toQString(json::dump(reply)));
        return reply.value("result", Json());
    }

    Json state() { return call(Json{{"op", "state"}}); }
    qint64 processId() const { return _process.processId(); }

    // The child's state once `ready` holds, or the last one seen after `timeoutMs`.
    Json waitFor(const std::function<bool(const Json&)>& ready, int timeoutMs = 15000) {
        QElapsedTimer waited;
        waited.start();
        Json s = state();
        while (!ready(s) && waited.elapsed() < timeoutMs) {
            QTest::qWait(20);
            s = state();
        }
        return s;
    }

private:
    QString _name;
    QProcess _process;
};

}  // namespace peer_driver
