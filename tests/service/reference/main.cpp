// The reference service as a program of its own, for running the client against it on this machine.

#include "reference_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qalmora-reference-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local in-memory service for the QALMORA client (127.0.0.1 only)."));
    parser.addHelpOption();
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
    const QCommandLineOption admin(
        QStringLiteral("admin"),
        QStringLiteral("Accounts registered under this user name become administrators (repeatable)."),
        QStringLiteral("NAME"));
    parser.addOptions({port, latest, download, heartbeat, tokenTtl, admin});
    parser.process(app);

    ReferenceServiceOptions options;
    bool ok = true;
    const uint p = parser.value(port).toUInt(&ok);
    if (!ok || p > 65535) {
        std::fprintf(stderr, "invalid --port\n");
        return 2;
    }
    options.port = quint16(p);
    options.latestVersion = parser.value(latest);
    options.downloadUrl = parser.value(download);
    options.heartbeatIntervalMs = parser.value(heartbeat).toInt(&ok);
    if (!ok || options.heartbeatIntervalMs <= 0) {
        std::fprintf(stderr, "invalid --heartbeat-ms\n");
        return 2;
    }
    options.accessTokenTtlSeconds = parser.value(tokenTtl).toLongLong(&ok);
    if (!ok || options.accessTokenTtlSeconds <= 0) {
        std::fprintf(stderr, "invalid --access-token-ttl\n");
        return 2;
    }
    options.adminUsernames = parser.values(admin);

    ReferenceService service(options);
    if (!service.listen()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", p);
        return 1;
    }
    std::printf("listening on %s (gateway %s)\n", qPrintable(service.restBase()), qPrintable(service.gatewayUrl()));
    std::fflush(stdout);
    return app.exec();
}
