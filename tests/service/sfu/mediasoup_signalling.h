#pragma once
// Voice signalling served by a real mediasoup forwarding unit: a Node sidecar process driven over its stdin and
// stdout, one JSON object per line. The sidecar's media listens on 127.0.0.1; it ends with this object, when its
// stdin closes, or after its lifetime limit.

#include "core/async.h"
#include "core/ordered.h"
#include "service/voice_signalling.h"

#include <QProcess>

class MediasoupSignalling : public VoiceSignalling {
    Q_OBJECT
public:
    struct Options {
        QString node = QStringLiteral("node");
        QString sidecar;
        QString modules;
        QString workerBinary;
        int lifetimeMs = 300000;  // 0: runs until this object goes
        // How long a transport waits for the client to refresh its ICE consent, in seconds (the worker takes 10 to
        // 60); below 0 the worker's default.
        int iceConsentTimeoutSec = -1;
    };
    // The sidecar of the source tree with the cached worker and modules; MEDIASOUP_WORKER_BIN overrides the worker.
    static Options defaultOptions();
    // Why the forwarding unit of these options cannot run (its worker or modules are not installed), or empty.
    static QString missingPart(const Options& options);

    explicit MediasoupSignalling(Options options = defaultOptions(), QObject* parent = nullptr);
    ~MediasoupSignalling() override;

    // Starts the sidecar and waits until its worker runs. Fails with AppError when it cannot start.
    QCoro::Task<> start();
    bool running() const;
    qint64 processId() const;
    qint64 workerProcessId() const { return _workerPid; }

    QCoro::Task<Json> request(QString deviceId, QString userId, QString type, Json data) override;
    void leave(QString deviceId) override;
    // The unit's own counters of one device's producers and consumers (tests only).
    QCoro::Task<Json> stats(QString deviceId);
    // Closes one of a device's transports ("send" or "recv") on the unit's side, as a fault of the unit would
    // (tests only).
    QCoro::Task<> closeTransport(QString deviceId, QString direction);

private:
    QCoro::Task<Json> call(Json message);
    QCoro::Task<Json> debugRequest(QString deviceId, const char* type, Json data);
    void readLines();
    void failAll(const QString& why);

    Options _options;
    QProcess* _process = nullptr;
    QByteArray _buffer;
    std::int64_t _nextId = 0;
    OrderedMap<std::int64_t, Completer<Json>> _pending;
    Completer<> _ready;
    qint64 _workerPid = 0;
};
