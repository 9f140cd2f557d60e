/*
 * Runs a Node sidecar as a child process and speaks a line-based JSON protocol with it. Requests
 * go out on stdin through call, which tags each with a fresh id and parks a Completer in _pending.
 * readLines parses stdout, completes _ready on the ready line, re-emits events, and completes or
 * fails the pending call whose id the reply carries. start must succeed before request, stats or
 * closeTransport can do anything. Process exit or launch failure fails every waiter through
 * failAll.
 */
#include "mediasoup_signalling.h"

#include "core/errors.h"

#include <QFileInfo>
#include <QProcessEnvironment>

namespace {

// Exact, case-sensitive match against the five request types the gateway may forward.
bool isVoiceRequest(const QString& type) {
    static const QStringList types{QStringLiteral("VOICE_JOIN"), QStringLiteral("VOICE_CREATE_TRANSPORT"),
                                   QStringLiteral("VOICE_CONNECT_TRANSPORT"), QStringLiteral("VOICE_PRODUCE"),
                                   QStringLiteral("VOICE_CONSUME")};
    return types.contains(type);
}

}  // namespace

MediasoupSignalling::Options MediasoupSignalling::defaultOptions() {
    Options o;
    o.sidecar = QStringLiteral(QALMORA_SFU_SIDECAR);
    o.modules = QStringLiteral(QALMORA_SFU_MODULES);
    // The environment variable overrides only the worker path; the sidecar and module paths come
    // from the build.
    o.workerBinary = qEnvironmentVariable("MEDIASOUP_WORKER_BIN", QStringLiteral(QALMORA_SFU_WORKER));
    return o;
}

// Checks run in order, so only the first missing piece is reported. All present gives an empty
// string.
QString MediasoupSignalling::missingPart(const Options& options) {
    if (!QFileInfo(options.workerBinary).isExecutable())
        return QStringLiteral("the mediasoup worker is not installed (looked for %1)").arg(options.workerBinary);
    if (!QFileInfo(options.modules + QStringLiteral("/mediasoup")).isDir())
        return QStringLiteral("the forwarding unit's node modules are not installed (looked in %1)")
            .arg(options.modules);
    if (!QFileInfo::exists(options.sidecar))
        return QStringLiteral("the forwarding unit's sidecar is missing (%1)").arg(options.sidecar);
    return {};
}

MediasoupSignalling::MediasoupSignalling(Options options, QObject* parent)
    : VoiceSignalling(parent), _options(std::move(options)) {}

MediasoupSignalling::~MediasoupSignalling() {
    if (!_process) return;
    // Disconnected first so the finished signal during shutdown does not reach failAll on an
    // object being destroyed. The sidecar gets 3 s to exit on its own, then is killed.
    _process->disconnect(this);
    if (_process->state() != QProcess::NotRunning) {
        // Closing stdin is the sidecar's cue to stop its worker and exit.
        _process->closeWriteChannel();
        if (!_process->waitForFinished(3000)) {
            _process->kill();
            _process->waitForFinished(1000);
        }
    }
}

bool MediasoupSignalling::running() const {
    return _process && _process->state() == QProcess::Running;
}

qint64 MediasoupSignalling::processId() const {
    return _process ? _process->processId() : 0;
}

QCoro::Task<> MediasoupSignalling::start() {
    // A second start throws instead of replacing the running process.
    if (_process) throw AppError("the sidecar was already started");
    _process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MEDIASOUP_WORKER_BIN"), _options.workerBinary);
    env.insert(QStringLiteral("NODE_PATH"), _options.modules);
    env.insert(QStringLiteral("SFU_LIFETIME_MS"), QString::number(_options.lifetimeMs));
    // A negative value removes any inherited setting so the worker's default applies.
    if (_options.iceConsentTimeoutSec >= 0)
        env.insert(QStringLiteral("SFU_ICE_CONSENT_TIMEOUT_S"), QString::number(_options.iceConsentTimeoutSec));
    else
        env.remove(QStringLiteral("SFU_ICE_CONSENT_TIMEOUT_S"));
    _process->setProcessEnvironment(env);
    // stderr goes to the test's own stderr, leaving stdout for protocol lines only.
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(_process, &QProcess::readyReadStandardOutput, this, &MediasoupSignalling::readLines);
    connect(_process, &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus) { failAll(QStringLiteral("the sidecar ended (%1)").arg(code)); });
    connect(_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) failAll(QStringLiteral("the sidecar could not be started"));
    });
    _process->start(_options.node, {_options.sidecar});
    // Resumes when the ready line arrives, or throws when failAll runs first because the sidecar
    // exited or never started.
    co_await _ready.future();
}

void MediasoupSignalling::failAll(const QString& why) {
    _ready.fail(AppError(why));
    // The map is moved out and emptied before failing, so code resumed by a failure sees no stale
    // entries.
    auto pending = std::move(_pending);
    _pending.clear();
    for (auto& [id, completer] : pending) {
        Completer<Json> c = completer;
        c.fail(AppError(why));
    }
}

void MediasoupSignalling::readLines() {
    // A partial line stays in _buffer until its newline arrives. For the read
    // `{"ready":{}}\n{"id":1`, the ready line is handled and `{"id":1` waits.
    _buffer += _process->readAllStandardOutput();
    for (qsizetype end = _buffer.indexOf('\n'); end >= 0; end = _buffer.indexOf('\n')) {
        const QByteArray line = _buffer.left(end);
        _buffer.remove(0, end + 1);
        Json message;
        try {
            message = json::parse(line);
        } catch (const JsonError&) {
            qWarning("sfu: unreadable line from the sidecar");
            continue;
        }
        if (!message.is_object()) continue;
        // Keys are tried in the order ready, event, id. A line with none of them, or with a
        // non-integer id, is ignored.
        if (const Json* ready = json::find(message, "ready")) {
            _workerPid = ready->value("workerPid", 0);
            _ready.complete();
        } else if (const Json* event = json::find(message, "event")) {
            Q_EMIT this->event(json::toQString(message.value("deviceId", "")),
                               json::toQString(event->get<std::string>()), message.value("data", Json::object()));
        } else if (const Json* id = json::find(message, "id"); id && id->is_number_integer()) {
            auto it = _pending.find(id->get<std::int64_t>());
            // A reply whose id has no waiter, for example after failAll, is dropped.
            if (it == _pending.end()) continue;
            Completer<Json> completer = it->second;
            _pending.erase(it);
            if (const Json* error = json::find(message, "error"))
                completer.fail(AppError(error->is_string() ? error->get<std::string>() : json::dump(*error)));
            else
                completer.complete(message.value("ok", Json::object()));
        }
    }
}

QCoro::Task<Json> MediasoupSignalling::call(Json message) {
    if (!running()) throw AppError("the forwarding unit is not running");
    // Ids start at 1 and are never reused. The waiter is registered before the line is written.
    const std::int64_t id = ++_nextId;
    message["id"] = id;
    Completer<Json> reply;
    _pending.insert({id, reply});
    _process->write(json::serialize(message) + '\n');
    co_return co_await reply.future();
}

QCoro::Task<Json> MediasoupSignalling::request(QString deviceId, QString userId, QString type, Json data) {
    if (!isVoiceRequest(type)) throw AppError("not a voice request: " + type);
    Json message = Json::object();
    message["op"] = "request";
    message["deviceId"] = deviceId.toStdString();
    message["userId"] = userId.toStdString();
    message["type"] = type.toStdString();
    // Data that is not an object is sent as an empty object.
    message["data"] = data.is_object() ? std::move(data) : Json::object();
    co_return co_await call(std::move(message));
}

// Skips the voice type check, so the debug types can pass; no user is attached.
QCoro::Task<Json> MediasoupSignalling::debugRequest(QString deviceId, const char* type, Json data) {
    Json message = Json::object();
    message["op"] = "request";
    message["deviceId"] = deviceId.toStdString();
    message["userId"] = "";
    message["type"] = type;
    message["data"] = std::move(data);
    co_return co_await call(std::move(message));
}

QCoro::Task<Json> MediasoupSignalling::stats(QString deviceId) {
    co_return co_await debugRequest(std::move(deviceId), "DEBUG_STATS", Json::object());
}

QCoro::Task<> MediasoupSignalling::closeTransport(QString deviceId, QString direction) {
    Json data = Json::object();
    data["direction"] = direction.toStdString();
    co_await debugRequest(std::move(deviceId), "DEBUG_CLOSE_TRANSPORT", std::move(data));
}

// Sent without an id, so no reply is awaited. It is silently skipped when the sidecar is not
// running.
void MediasoupSignalling::leave(QString deviceId) {
    if (!running()) return;
    Json message = Json::object();
    message["op"] = "leave";
    message["deviceId"] = deviceId.toStdString();
    _process->write(json::serialize(message) + '\n');
}
