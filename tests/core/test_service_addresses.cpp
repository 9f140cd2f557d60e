// The service's addresses as the configure step takes them: a release build only with TLS addresses, a development
// build also with plain ones to this machine. Runs CMake itself, on the project's own rules and on the project.

#include <QProcess>
#include <QTemporaryDir>
#include "support/qt_test.h"

namespace {

// Result of one CMake run. If the process does not finish, `exitCode` stays -1 and `output` stays
// empty, so every row fails: accepted rows need 0, and refused rows need their message in the
// output.
struct Run {
    int exitCode = -1;
    QString output;
};

// Runs the program named by QALMORA_CMAKE, or `cmake` from the path, and waits up to 100 seconds
// (100'000 ms). On a timeout it returns the default `Run`.
Run cmake(const QStringList& arguments) {
    QProcess p;
    // CMake writes its errors to stderr, so the two channels are merged and the refusal text is
    // searched in one stream.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("QALMORA_CMAKE", QStringLiteral("cmake")), arguments);
    if (!p.waitForFinished(100'000)) return {};
    // CMake wraps its messages; the checks read them as one line.
    return {p.exitCode(), QString::fromLocal8Bit(p.readAll()).simplified()};
}

// Empty when the variable is unset. `initTestCase` refuses to run then.
QString sourceDir() {
    return qEnvironmentVariable("QALMORA_SOURCE_DIR");
}

}  // namespace

class TestServiceAddresses : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the test functions; every path below is built from `sourceDir()`, so an
    // unset variable stops the run here rather than pointing CMake at a wrong path.
    void initTestCase() { QVERIFY2(!sourceDir().isEmpty(), "QALMORA_SOURCE_DIR names the source tree"); }

    // One row per case. The `refusal` column is a piece of text CMake must print when it rejects
    // the addresses. If it is empty, the configure must succeed instead.
    void addressesAreCheckedAtConfigure_data() {
        QTest::addColumn<bool>("release");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("refusal");  // empty: accepted
        const QString rest = QStringLiteral("http://127.0.0.1:8787/api"),
                      gateway = QStringLiteral("ws://127.0.0.1:8787/gateway"),
                      page = QStringLiteral("http://127.0.0.1:8787/");
        const QString tlsRest = QStringLiteral("https://chat.example.org/api"),
                      tlsGateway = QStringLiteral("wss://chat.example.org/gateway"),
                      tlsPage = QStringLiteral("https://chat.example.org/");
        // A release given only plain loopback addresses is refused. The message must name the REST
        // variable and say that a release uses TLS only.
        QTest::newRow("release, the local defaults") << true << rest << gateway << page
                                                     << "QALMORA_REST_BASE is \"http://127.0.0.1:8787/api\", a plain "
                                                        "http address: a release (QALMORA_RELEASE=ON) talks to the "
                                                        "service over TLS only";
        QTest::newRow("release, TLS everywhere") << true << tlsRest << tlsGateway << tlsPage << "";
        // A single plain address among TLS ones is enough for a refusal, and the message names the
        // variable that carries it.
        QTest::newRow("release, a plain gateway") << true << tlsRest << "ws://chat.example.org/gateway" << tlsPage
                                                  << "QALMORA_GATEWAY_URL is \"ws://chat.example.org/gateway\", a "
                                                     "plain ws address";
        QTest::newRow("release, a plain web page") << true << tlsRest << tlsGateway << "http://chat.example.org/"
                                                   << "QALMORA_WEB_PAGE is \"http://chat.example.org/\", a plain http "
                                                      "address";
        QTest::newRow("development, the local defaults") << false << rest << gateway << page << "";
        // These are all accepted in development: `localhost`, the IPv6 loopback `[::1]`, and
        // 127.1.2.3. So any 127.x.x.x host counts as this machine, not only 127.0.0.1.
        QTest::newRow("development, [::1] and localhost") << false << "http://localhost:9000/api"
                                                          << "ws://[::1]:9000/gateway"
                                                          << "http://127.1.2.3/"
                                                          << "";
        QTest::newRow("development, TLS elsewhere") << false << tlsRest << tlsGateway << tlsPage << "";
        // In development, plain http to a public host is refused, even when the other two
        // addresses are loopback.
        QTest::newRow("development, plain to another host") << false << "http://chat.example.org/api" << gateway << page
                                                            << "a plain http address is allowed only to this machine";
        QTest::newRow("development, plain to a private address")
            << false << rest << "ws://10.0.0.2:8787/gateway" << page
            << "a plain ws address is allowed only to this machine";
        QTest::newRow("development, loopback only as the user part")
            << false << "http://127.0.0.1@chat.example.org/api" << gateway << page << "which is no address of the form";
        // A scheme other than http, https, ws or wss is refused even in a development build.
        QTest::newRow("another scheme") << false << rest << gateway << "ftp://127.0.0.1/"
                                        << "the scheme must be https";
    }
    void addressesAreCheckedAtConfigure() {
        QFETCH(bool, release);
        QFETCH(QString, rest);
        QFETCH(QString, gateway);
        QFETCH(QString, page);
        QFETCH(QString, refusal);
        // Runs only the check script in script mode (`-P`), without configuring the tree. The `-D`
        // values must come before `-P` for the script to see them.
        const Run run =
            cmake({QStringLiteral("-DQALMORA_RELEASE=%1").arg(release ? "ON" : "OFF"),
                   QStringLiteral("-DQALMORA_REST_BASE=") + rest, QStringLiteral("-DQALMORA_GATEWAY_URL=") + gateway,
                   QStringLiteral("-DQALMORA_WEB_PAGE=") + page, QStringLiteral("-P"),
                   sourceDir() + QStringLiteral("/cmake/EndpointChecks.cmake")});
        if (refusal.isEmpty()) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        } else {
            // A refusal needs both a failing exit code and the expected text, so a failure for
            // some other reason does not pass.
            QVERIFY2(run.exitCode != 0, qPrintable(run.output));
            QVERIFY2(run.output.contains(refusal), qPrintable(run.output));
        }
    }

    // The project itself: a release configured with the local defaults stops before anything is generated.
    void aReleaseWithTheLocalDefaultsDoesNotConfigure() {
        // The build folder is temporary and is removed when the test ends.
        QTemporaryDir build;
        // Configures the whole project with QALMORA_RELEASE=ON and leaves the addresses at their
        // defaults, which are the plain loopback ones.
        const Run run = cmake({QStringLiteral("-S"), sourceDir(), QStringLiteral("-B"), build.path(),
                               QStringLiteral("-DQALMORA_RELEASE=ON"), QStringLiteral("-DQALMORA_BUILD_TESTS=OFF")});
        QVERIFY2(run.exitCode != 0, qPrintable(run.output));
        QVERIFY2(run.output.contains(u"talks to the service over TLS only"), qPrintable(run.output));
        // Neither a Ninja file nor a Makefile exists, whichever generator CMake chose. This shows
        // that the check stopped the configure before generation.
        QVERIFY(!QFileInfo::exists(build.filePath(QStringLiteral("build.ninja"))));
        QVERIFY(!QFileInfo::exists(build.filePath(QStringLiteral("Makefile"))));
    }
};

// A console main with QCoreApplication: the test only starts processes, so it needs no GUI.
QTEST_GUILESS_MAIN(TestServiceAddresses)
#include "test_service_addresses.moc"
