// The reference service as a program of its own, for running the client against it on this machine.

#include "core/async.h"
#include "core/errors.h"
#include "mediasoup_signalling.h"
#include "reference_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Exits with 2 on an invalid option and 1 when listening fails. Otherwise it starts the voice unit
// in the background and runs the event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qalmora-reference-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local in-memory service for the QALMORA client (127.0.0.1 only)."));
    parser.addHelpOption();
    // Defaults to 8787. 0 lets the system pick a free port.
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                  QStringLiteral("N"), QStringLiteral("8787"));
    const QCommandLineOption latest(QStringLiteral("latest-version"),
                                    QStringLiteral("Clients older than this are told to update."), QStringLiteral("V"),
                                    QStringLiteral("1.0.0"));
    const QCommandLineOption download(QStringLiteral("download-url"),
                                      QStringLiteral("Where outdated clients are sent (default: the service's page)."),
                                      QStringLiteral("URL"));
    const QCommandLineOption heartbeat(QStringLiteral("heartbeat-ms"),
                                       QStringLiteral("Heartbeat interval announced in HELLO."), QStringLiteral("MS"),
                                       QStringLiteral("30000"));
    const QCommandLineOption tokenTtl(QStringLiteral("access-token-ttl"),
                                      QStringLiteral("Access token lifetime in seconds."), QStringLiteral("S"),
                                      QStringLiteral("900"));
    // The option can be repeated, and parser.values collects every given name.
    const QCommandLineOption admin(
        QStringLiteral("admin"),
        QStringLiteral("Accounts registered under this user name become administrators (repeatable)."),
        QStringLiteral("NAME"));
    const QCommandLineOption noVoice(QStringLiteral("no-voice"),
                                     QStringLiteral("Do not start the forwarding unit; voice joins are refused."));
    parser.addOptions({port, latest, download, heartbeat, tokenTtl, admin, noVoice});
    parser.process(app);

    ReferenceServiceOptions options;
    bool ok = true;
    // Text that is not a number, or is negative, fails toUInt. A value that parses but is above
    // 65535, such as "70000", is refused separately.
    const uint p = parser.value(port).toUInt(&ok);
    if (!ok || p > 65535) {
        std::fprintf(stderr, "invalid --port\n");
        return 2;
    }
    options.port = quint16(p);
    options.latestVersion = parser.value(latest);
    options.downloadUrl = parser.value(download);
    // Zero or negative intervals are refused, because the hub's silence timer runs for twice this
    // value.
    options.heartbeatIntervalMs = parser.value(heartbeat).toInt(&ok);
    if (!ok || options.heartbeatIntervalMs <= 0) {
        std::fprintf(stderr, "invalid --heartbeat-ms\n");
        return 2;
    }
    // The lifetime must be a positive number of seconds.
    options.accessTokenTtlSeconds = parser.value(tokenTtl).toLongLong(&ok);
    if (!ok || options.accessTokenTtlSeconds <= 0) {
        std::fprintf(stderr, "invalid --access-token-ttl\n");
        return 2;
    }
    options.adminUsernames = parser.values(admin);

    ReferenceService service(options);
    if (!service.listen()) {
        // This reports the requested port, which may be 0.
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", p);
        return 1;
    }
    std::printf("listening on %s (gateway %s)\n", qPrintable(service.restBase()), qPrintable(service.gatewayUrl()));
    // Flushing makes the line appear at once even when stdout is a pipe, whose output stdio
    // buffers.
    std::fflush(stdout);

    // Voice goes through a mediasoup forwarding unit, started beside the service and ended with it.
    std::unique_ptr<MediasoupSignalling> unit;
    // No signalling is installed, so the hub answers every voice request with this reason.
    if (parser.isSet(noVoice)) {
        service.setVoiceUnavailableReason(QStringLiteral("voice is switched off on this service"));
        std::printf("voice: off (--no-voice)\n");
    } else {
        MediasoupSignalling::Options unitOptions = MediasoupSignalling::defaultOptions();
        unitOptions.lifetimeMs = 0;
        // A missing part keeps the service running without voice and prints what is missing.
        if (const QString missing = MediasoupSignalling::missingPart(unitOptions); !missing.isEmpty()) {
            service.setVoiceUnavailableReason(
                QStringLiteral("voice is not available on this service: its forwarding unit is not installed"));
            std::printf("voice: unavailable, %s; scripts/install-deps installs it\n", qPrintable(missing));
        } else {
            // Set before the start so that voice requests arriving during startup get this reason.
            service.setVoiceUnavailableReason(QStringLiteral("the service's forwarding unit is still starting"));
            unit = std::make_unique<MediasoupSignalling>(unitOptions);
            // The unit and service arrive as coroutine parameters rather than lambda captures,
            // because captures of this temporary lambda would dangle once it is destroyed after
            // the first suspension.
            detach([](MediasoupSignalling& u, ReferenceService& s) -> QCoro::Task<> {
                try {
                    co_await u.start();
                } catch (const AppError& e) {
                    s.setVoiceUnavailableReason(
                        QStringLiteral("voice is not available on this service: its forwarding unit did not start"));
                    std::printf("voice: unavailable, the forwarding unit did not start: %s\n", e.what());
                    std::fflush(stdout);
                    co_return;
                }
                // The signalling is installed only after start succeeds.
                s.setVoiceSignalling(&u);
                std::printf("voice: forwarding unit running (worker pid %lld)\n", qlonglong(u.workerProcessId()));
                std::fflush(stdout);
            }(*unit, service));
        }
    }
    std::fflush(stdout);
    const int code = app.exec();
    // The hub lets go of the unit before the locals are destroyed. The unit, declared after the
    // service, is destroyed before it.
    service.setVoiceSignalling(nullptr);
    return code;
}
