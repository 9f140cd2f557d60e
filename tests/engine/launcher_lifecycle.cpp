// The Linux launcher with the real application library, as a window manager and a second start see it: closing the
// window ends the program, and one profile runs in one process at a time. Runs under Xvfb (no window manager: the
// close request is sent the way one would send it).

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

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
    explicit Client(const QString& dataDir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QALMORA_DATA_DIR"), dataDir);
        env.insert(QStringLiteral("QALMORA_DEV_KEY_FILE"), dataDir + QStringLiteral("/dev-master.key"));
        process.setProcessEnvironment(env);
        process.start(QString::fromLocal8Bit(qgetenv("QALMORA_LAUNCHER")), {});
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

    void oneClientPerProfile_data() {
        QTest::addColumn<bool>("sameProfile");
        QTest::newRow("the same profile: the second start says so and ends") << true;
        QTest::newRow("another profile: both run") << false;
    }
    void oneClientPerProfile() {
        QFETCH(bool, sameProfile);
        QTemporaryDir first, other;
        Client running(first.path());
        QTRY_COMPARE_WITH_TIMEOUT(_display.windowsTitled("QALMORA").size(), std::size_t(1), 15000);
        Client second(sameProfile ? first.path() : other.path());
        if (sameProfile) {
            QVERIFY2(second.endsWithin(10000), "a second client runs on the same profile");
            QVERIFY(second.process.exitCode() != 0);
            const QByteArray said = second.process.readAllStandardError();
            QVERIFY2(said.contains("already running"), said.constData());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(_display.windowsTitled("QALMORA").size(), std::size_t(2), 15000);
        }
        QCOMPARE(running.process.state(), QProcess::Running);
    }

private:
    Display _display;
};

QTEST_GUILESS_MAIN(LauncherLifecycle)
#include "launcher_lifecycle.moc"
