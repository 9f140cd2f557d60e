// The Linux launcher with the real application library, as a window manager and a second start see it: closing the
// window ends the program, and one profile runs in one process at a time. Runs under Xvfb (no window manager: the
// close request is sent the way one would send it).

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace {

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

class Display {
public:
    Display() : _c(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(_c); }
    bool ok() const { return _c && !xcb_connection_has_error(_c); }

    // The mapped top-level windows titled `title`.
    std::vector<xcb_window_t> windowsTitled(const QByteArray& title) {
        std::vector<xcb_window_t> found;
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(_c, xcb_query_tree(_c, root), nullptr));
        if (!tree) return found;
        xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(_c, xcb_get_window_attributes(_c, children[i]), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
                _c, xcb_get_property(_c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr));
            if (!name) continue;
            const QByteArray value(static_cast<const char*>(xcb_get_property_value(name.get())),
                                   xcb_get_property_value_length(name.get()));
            if (value == title) found.push_back(children[i]);
        }
        return found;
    }

    // The top-level windows from the bottom of the stack to its top.
    std::vector<xcb_window_t> stack() {
        std::vector<xcb_window_t> order;
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(_c, xcb_query_tree(_c, root), nullptr));
        if (!tree) return order;
        xcb_window_t* children = xcb_query_tree_children(tree.get());
        order.assign(children, children + xcb_query_tree_children_length(tree.get()));
        return order;
    }
    bool isAbove(xcb_window_t upper, xcb_window_t lower) {
        const std::vector<xcb_window_t> order = stack();
        const auto u = std::find(order.begin(), order.end(), upper), l = std::find(order.begin(), order.end(), lower);
        return u != order.end() && l != order.end() && u > l;
    }
    // Another program's window over the whole screen, on top of everything (there is no window manager to stack
    // it: a window mapped last is the top one).
    xcb_window_t cover() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_c)).data;
        const xcb_window_t w = xcb_generate_id(_c);
        xcb_create_window(_c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(_c, w);
        xcb_flush(_c);
        return w;
    }
    void destroy(xcb_window_t w) {
        xcb_destroy_window(_c, w);
        xcb_flush(_c);
    }

    // What a window manager sends when the user closes the window.
    void requestClose(xcb_window_t window) {
        xcb_client_message_event_t e;
        std::memset(&e, 0, sizeof e);
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = atom("WM_PROTOCOLS");
        e.data.data32[0] = atom("WM_DELETE_WINDOW");
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(_c);
    }

private:
    xcb_atom_t atom(const char* name) {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(_c, xcb_intern_atom(_c, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    xcb_connection_t* _c;
};

// One start of the launcher on the profile folder `dataDir`.
class Client {
public:
    // `shell` runs before the launcher, in the shell that then becomes it (a limit, say).
    explicit Client(const QString& dataDir, const QString& shell = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QALMORA_DATA_DIR"), dataDir);
        env.insert(QStringLiteral("QALMORA_DEV_KEY_FILE"), dataDir + QStringLiteral("/dev-master.key"));
        process.setProcessEnvironment(env);
        const QString launcher = QString::fromLocal8Bit(qgetenv("QALMORA_LAUNCHER"));
        if (shell.isEmpty())
            process.start(launcher, {});
        else
            process.start(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), shell + QStringLiteral("; exec \"$0\""), launcher});
        process.waitForStarted();
    }
    ~Client() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    bool endsWithin(int ms) { return process.state() == QProcess::NotRunning || process.waitForFinished(ms); }
    QProcess process;
};

}  // namespace

class LauncherLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qgetenv("QALMORA_LAUNCHER").isEmpty(), "QALMORA_LAUNCHER names the launcher");
        QVERIFY(_display.ok());
    }

    void closingTheWindowEndsTheProgram() {
        QTemporaryDir profile;
        Client client(profile.path());
        QTRY_COMPARE_WITH_TIMEOUT(_display.windowsTitled("QALMORA").size(), std::size_t(1), 15000);
        _display.requestClose(_display.windowsTitled("QALMORA").front());
        QVERIFY2(client.endsWithin(5000), "the program outlived its window");
        QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.process.exitCode(), 0);
    }

    void anotherProfileRunsBesideIt() {
        QTemporaryDir first, other;
        Client running(first.path());
        QTRY_COMPARE_WITH_TIMEOUT(_display.windowsTitled("QALMORA").size(), std::size_t(1), 15000);
        Client second(other.path());
        QTRY_COMPARE_WITH_TIMEOUT(_display.windowsTitled("QALMORA").size(), std::size_t(2), 15000);
        QCOMPARE(running.process.state(), QProcess::Running);
    }

    // A second start on a profile in use shows the running client's window instead of a window of its own, and ends
    // as a start that did what it was asked.
    void aSecondStartBringsTheRunningWindowToTheFront() {
        QTemporaryDir profile;
        Client running(profile.path());
        QTRY_COMPARE_WITH_TIMEOUT(_display.windowsTitled("QALMORA").size(), std::size_t(1), 15000);
        const xcb_window_t window = _display.windowsTitled("QALMORA").front();
        const xcb_window_t cover = _display.cover();
        auto uncover = qScopeGuard([&] { _display.destroy(cover); });
        QTRY_VERIFY(_display.isAbove(cover, window));

        Client second(profile.path());
        QVERIFY2(second.endsWithin(10000), "a second client runs on the same profile");
        const QByteArray said = second.process.readAllStandardError();
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.process.exitCode() == 0, said.constData());
        QVERIFY2(said.contains("brought to the front"), said.constData());
        QVERIFY2(!said.contains("Failed"), said.constData());
        QTRY_VERIFY_WITH_TIMEOUT(_display.isAbove(window, cover), 5000);
        QCOMPARE(_display.windowsTitled("QALMORA").size(), std::size_t(1));
        QCOMPARE(running.process.state(), QProcess::Running);
    }

    // Only a running client holds the profile: whatever an ended one left in the lock file, the next start runs.
    void aLockNoRunningClientHoldsIsTakenOver_data() {
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<QString>("shell");
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        QTest::newRow("an empty lock file") << QByteArray("") << QString();
        QTest::newRow("a damaged lock file") << QByteArray("\xff\xfe\x00garbage\n\n\n\n") << QString();
        QTest::newRow("the lock of a process that ended")
            << QByteArray("2147483000\nqalmora-linux\n" + host + "\n") << QString();
        // A file size limit of nothing: no byte can be written anywhere, as on a full disk.
        QTest::newRow("a full disk") << QByteArray() << QStringLiteral("trap '' XFSZ; ulimit -f 0");
    }
    void aLockNoRunningClientHoldsIsTakenOver() {
        QFETCH(QByteArray, left);
        QFETCH(QString, shell);
        QTemporaryDir profile;
        if (!left.isNull()) {
            QFile lock(profile.filePath(QStringLiteral("running.lock")));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(left);
        }
        Client client(profile.path(), shell);
        QTRY_COMPARE_WITH_TIMEOUT(_display.windowsTitled("QALMORA").size(), std::size_t(1), 15000);
        QCOMPARE(client.process.state(), QProcess::Running);
        // And it holds the profile now.
        Client second(profile.path());
        QVERIFY2(second.endsWithin(10000), "a second client runs on the same profile");
        QCOMPARE(second.process.exitCode(), 0);
    }

    void aLockFileThatCannotBeWrittenIsSaidSo() {
        QTemporaryDir profile;
        QVERIFY(QDir(profile.path()).mkdir(QStringLiteral("running.lock")));  // a folder where the file belongs
        Client client(profile.path());
        QVERIFY2(client.endsWithin(10000), "the client ran without its lock");
        const QByteArray said = client.process.readAllStandardError();
        QVERIFY(client.process.exitCode() != 0);
        QVERIFY2(said.contains("cannot write its lock file"), said.constData());
        QVERIFY2(!said.contains("already running"), said.constData());
    }

    // The profile folder and everything the client puts into it are its user's alone, whatever the umask; a folder
    // of an older client that others could read is narrowed.
    void theProfileIsTheUsersAlone_data() {
        QTest::addColumn<bool>("wideBefore");
        QTest::newRow("a new profile") << false;
        QTest::newRow("a profile folder others could read") << true;
    }
    void theProfileIsTheUsersAlone() {
        QFETCH(bool, wideBefore);
        QTemporaryDir parent;
        const QString dir = parent.filePath(QStringLiteral("profiles/mine"));
        if (wideBefore) {
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(QFile::setPermissions(
                dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                         QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
        }
        const mode_t before = ::umask(022);
        Client client(dir);
        ::umask(before);
        QTRY_COMPARE_WITH_TIMEOUT(_display.windowsTitled("QALMORA").size(), std::size_t(1), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir + QStringLiteral("/dev-master.key")), 10000);
        QStringList open;
        auto check = [&](const QString& path) {
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return;
            if (info.st_mode & (S_IRWXG | S_IRWXO))
                open << QStringLiteral("%1 (%2)").arg(path).arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
        };
        check(dir);
        if (!wideBefore) check(QFileInfo(dir).absolutePath());  // made by the client too
        QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        int entries = 0;
        while (it.hasNext()) {
            check(it.next());
            ++entries;
        }
        QVERIFY2(open.isEmpty(), qPrintable(open.join(u", ")));
        QVERIFY2(entries >= 2, "the lock file and the key file");
    }

private:
    Display _display;
};

QTEST_GUILESS_MAIN(LauncherLifecycle)
#include "launcher_lifecycle.moc"
