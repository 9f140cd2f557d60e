#include "mediasoup_signalling.h"

#include "core/errors.h"

#include <QFileInfo>
#include <QProcessEnvironment>

namespace {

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
    o.workerBinary = qEnvironmentVariable("MEDIASOUP_WORKER_BIN", QStringLiteral(QALMORA_SFU_WORKER));
    return o;
}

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
    : VoiceSignalling(parent), options_(std::move(options)) {}

MediasoupSignalling::~MediasoupSignalling() {
    if (!process_) return;
    process_->disconnect(this);
    if (process_->state() != QProcess::NotRunning) {
        // Closing stdin is the sidecar's cue to stop its worker and exit.
        process_->closeWriteChannel();
        if (!process_->waitForFinished(3000)) {
            process_->kill();
            process_->waitForFinished(1000);
        }
    }
}

bool MediasoupSignalling::running() const {
    return process_ && process_->state() == QProcess::Running;
}

qint64 MediasoupSignalling::processId() const {
    return process_ ? process_->processId() : 0;
}

QCoro::Task<> MediasoupSignalling::start() {
    if (process_) throw AppError("the sidecar was already started");
    process_ = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MEDIASOUP_WORKER_BIN"), options_.workerBinary);
    env.insert(QStringLiteral("NODE_PATH"), options_.modules);
    env.insert(QStringLiteral("SFU_LIFETIME_MS"), QString::number(options_.lifetimeMs));
    process_->setProcessEnvironment(env);
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process_, &QProcess::readyReadStandardOutput, this, &MediasoupSignalling::readLines);
    connect(process_, &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus) { failAll(QStringLiteral("the sidecar ended (%1)").arg(code)); });
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) failAll(QStringLiteral("the sidecar could not be started"));
    });
    process_->start(options_.node, {options_.sidecar});
    co_await ready_.future();
}

void MediasoupSignalling::failAll(const QString& why) {
    ready_.fail(AppError(why));
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, completer] : pending) {
        Completer<Json> c = completer;
        c.fail(AppError(why));
    }
}

void MediasoupSignalling::readLines() {
    buffer_ += process_->readAllStandardOutput();
    for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
        const QByteArray line = buffer_.left(end);
        buffer_.remove(0, end + 1);
        Json message;
        try {
            message = json::parse(line);
        } catch (const JsonError&) {
            qWarning("sfu: unreadable line from the sidecar");
            continue;
        }
        if (!message.is_object()) continue;
        if (const Json* ready = json::find(message, "ready")) {
            workerPid_ = ready->value("workerPid", 0);
            ready_.complete();
        } else if (const Json* event = json::find(message, "event")) {
            Q_EMIT this->event(json::toQString(message.value("deviceId", "")),
                               json::toQString(event->get<std::string>()), message.value("data", Json::object()));
        } else if (const Json* id = json::find(message, "id"); id && id->is_number_integer()) {
            auto it = pending_.find(id->get<std::int64_t>());
            if (it == pending_.end()) continue;
            Completer<Json> completer = it->second;
            pending_.erase(it);
            if (const Json* error = json::find(message, "error"))
                completer.fail(AppError(error->is_string() ? error->get<std::string>() : json::dump(*error)));
            else
                completer.complete(message.value("ok", Json::object()));
        }
    }
}

QCoro::Task<Json> MediasoupSignalling::call(Json message) {
    if (!running()) throw AppError("the forwarding unit is not running");
    const std::int64_t id = ++nextId_;
    message["id"] = id;
    Completer<Json> reply;
    pending_.insert({id, reply});
    process_->write(json::serialize(message) + '\n');
    co_return co_await reply.future();
}

QCoro::Task<Json> MediasoupSignalling::request(QString deviceId, QString userId, QString type, Json data) {
    if (!isVoiceRequest(type)) throw AppError("not a voice request: " + type);
    Json message = Json::object();
    message["op"] = "request";
    message["deviceId"] = deviceId.toStdString();
    message["userId"] = userId.toStdString();
    message["type"] = type.toStdString();
    message["data"] = data.is_object() ? std::move(data) : Json::object();
    co_return co_await call(std::move(message));
}

QCoro::Task<Json> MediasoupSignalling::stats(QString deviceId) {
    Json message = Json::object();
    message["op"] = "request";
    message["deviceId"] = deviceId.toStdString();
    message["userId"] = "";
    message["type"] = "DEBUG_STATS";
    message["data"] = Json::object();
    co_return co_await call(std::move(message));
}

void MediasoupSignalling::leave(QString deviceId) {
    if (!running()) return;
    Json message = Json::object();
    message["op"] = "leave";
    message["deviceId"] = deviceId.toStdString();
    process_->write(json::serialize(message) + '\n');
}
