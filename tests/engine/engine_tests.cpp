// The Qt engine layer as a host drives it: a project naming data/app.so, the arguments, a view
// placed into a window that is not Qt's (plain X11), the next-frame callback while that window is
// still unmapped, registrars by name and the DPI query.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine_api.h"

namespace {

// Holds the argument strings, the argv array pointing into them, and the project that points into
// argv. The Project must outlive any use of value. Members are built in declaration order, so
// value is zeroed before the constructor body fills it.
struct Project {
    explicit Project(std::vector<std::string> args, const wchar_t* library = L"data\\app.so")
        : arguments(std::move(args)) {
        // argv is built after the move, so its pointers refer to the member's strings, not to the
        // parameter's.
        for (const std::string& a : arguments) argv.push_back(a.c_str());
        value.assets_path = L"data\\compiled_assets";
        value.icu_data_path = L"data\\icudtl.dat";
        // Only the pointer is kept, so the caller's wide string must outlive the Project.
        value.app_library_path = library;
        value.entrypoint = nullptr;
        // With no arguments, argc is 0 and the app receives an empty argument list.
        value.entrypoint_argc = static_cast<int>(argv.size());
        value.entrypoint_argv = argv.data();
    }
    std::vector<std::string> arguments;
    std::vector<const char*> argv;
    QalmoraEngineProject value{};
};

// Lets Controller release the controller through the engine API at scope end, including when a
// failed QVERIFY returns early.
struct ControllerDeleter {
    void operator()(QalmoraViewController* c) const { QalmoraViewControllerDestroy(c); }
};
using Controller = std::unique_ptr<QalmoraViewController, ControllerDeleter>;

// RTLD_NOLOAD finds the library only if the engine already loaded it, and yields nullptr
// otherwise. This way the test reads that copy's counters instead of loading a second copy with
// its own state.
template <typename T>
T fakeAppSymbol(const char* name) {
    void* handle = dlopen((QCoreApplication::applicationDirPath() + "/data/app.so").toLocal8Bit().constData(),
                          RTLD_NOW | RTLD_NOLOAD);
    return handle ? reinterpret_cast<T>(dlsym(handle, name)) : nullptr;
}

// A plain X11 top-level window, created unmapped like the host's window.
class X11Window {
public:
    // Connects to the display in DISPLAY. The window has no border and no attributes, and it stays
    // unmapped until map() is called.
    X11Window(int width, int height) : _connection(xcb_connect(nullptr, nullptr)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data;
        _id = xcb_generate_id(_connection);
        xcb_create_window(_connection, XCB_COPY_FROM_PARENT, _id, screen->root, 10, 10, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_flush(_connection);
    }
    ~X11Window() {
        xcb_destroy_window(_connection, _id);
        xcb_disconnect(_connection);
    }
    xcb_window_t id() const { return _id; }
    void map() {
        xcb_map_window(_connection, _id);
        xcb_flush(_connection);
    }
    // X reports VIEWABLE only when the window and all its ancestors are mapped. A failed reply
    // counts as not viewable.
    bool viewable() const {
        auto* reply =
            xcb_get_window_attributes_reply(_connection, xcb_get_window_attributes(_connection, _id), nullptr);
        const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return result;
    }
    // Returns 0 on a failed query, which matches no real window, so comparisons fail rather than
    // crash.
    xcb_window_t parentOf(xcb_window_t child) const {
        auto* reply = xcb_query_tree_reply(_connection, xcb_query_tree(_connection, child), nullptr);
        const xcb_window_t parent = reply ? reply->parent : 0;
        free(reply);
        return parent;
    }
    // Coordinates are relative to the parent. A failed query gives an empty QRect.
    QRect geometryOf(xcb_window_t child) const {
        auto* reply = xcb_get_geometry_reply(_connection, xcb_get_geometry(_connection, child), nullptr);
        const QRect result = reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
        free(reply);
        return result;
    }

private:
    xcb_connection_t* _connection;
    xcb_window_t _id = 0;
};

}  // namespace

// QTEST_APPLESS_MAIN creates no application object, so the DPI test can check that one exists
// after the first DPI call.
class EngineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function, so a failure row's setting cannot break the next test's
    // application entry.
    void init() { qunsetenv("FAKE_APP_FAIL"); }

    void dpiIsTheMonitorsEffectiveDpi() {
        // The display runs at 150 % (QT_FONT_DPI=144 for this test), with or without an application object.
        QCOMPARE(QalmoraGetDpiForMonitor(0), 144u);
        QVERIFY(qApp);
        QCOMPARE(QalmoraGetDpiForMonitor(7), 144u);  // no such screen: the primary one
    }

    void entersTheApplicationWithItsArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList{};
        // The empty string and the embedded space check that arguments pass through unsplit and
        // that empty entries are kept.
        QTest::newRow("in order") << QStringList{"--one", "two words", "", "3"};
        QTest::newRow("UTF-8 kept") << QStringList{QString::fromUtf8("h\xc3\xa9llo"),
                                                   QString::fromUtf8("\xf0\x9f\x98\x80")};
    }
    void entersTheApplicationWithItsArguments() {
        QFETCH(QStringList, arguments);
        std::vector<std::string> utf8;
        // toStdString yields UTF-8, so utf8 holds exactly the bytes the app should receive.
        for (const QString& a : arguments) utf8.push_back(a.toStdString());
        Project project(utf8);
        QalmoraEngineRef engine = QalmoraEngineCreate(&project.value);
        QVERIFY(engine);
        auto entries = fakeAppSymbol<int (*)()>("fake_app_entries");
        QVERIFY(entries);
        // The library stays loaded across rows, so the count accumulates. Only the increase of one
        // per controller is checked.
        const int before = entries();
        // The application is entered here, at controller creation, not at engine creation.
        Controller controller(QalmoraViewControllerCreate(640, 480, engine));
        QVERIFY(controller);
        QCOMPARE(entries(), before + 1);
        // Compares order and content. For example, the "in order" row expects four strings, the
        // third of them empty.
        QCOMPARE(*fakeAppSymbol<const std::vector<std::string>* (*)()>("fake_app_arguments")(), utf8);
        QVERIFY(QalmoraViewGetNativeWindow(QalmoraViewControllerGetView(controller.get())) != 0);
        QCOMPARE(QalmoraViewControllerGetEngine(controller.get()), engine);
    }

    void failuresGiveNoController_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QByteArray>("fail");
        QTest::addColumn<bool>("engineCreated");
        // A missing library fails at engine creation. Entry and root-window failures show up only
        // when a controller is made.
        QTest::newRow("library missing") << "data\\missing.so" << QByteArray() << false;
        QTest::newRow("entry point fails") << "data\\app.so" << QByteArray("entry") << true;
        QTest::newRow("no root window") << "data\\app.so" << QByteArray("root") << true;
    }
    void failuresGiveNoController() {
        QFETCH(QString, library);
        QFETCH(QByteArray, fail);
        QFETCH(bool, engineCreated);
        if (!fail.isEmpty()) qputenv("FAKE_APP_FAIL", fail);
        // Kept alive in this scope because Project stores only the pointer.
        const std::wstring path = library.toStdWString();
        Project project({}, path.c_str());
        QalmoraEngineRef engine = QalmoraEngineCreate(&project.value);
        QCOMPARE(engine != nullptr, engineCreated);
        // An unexpected null engine has already failed the QCOMPARE. The return serves the
        // missing-library row.
        if (!engine) return;
        QVERIFY(!QalmoraViewControllerCreate(800, 600, engine));
    }

    void viewFillsAForeignWindowAndTheFirstFrameComesBeforeItIsShown() {
        X11Window host(1200, 900);
        Project project({});
        Controller controller(QalmoraViewControllerCreate(1200, 900, QalmoraEngineCreate(&project.value)));
        QVERIFY(controller);
        QalmoraViewRef view = QalmoraViewControllerGetView(controller.get());
        QVERIFY(QalmoraViewSetNativeParent(view, host.id(), 1200, 900));
        const xcb_window_t viewWindow = static_cast<xcb_window_t>(QalmoraViewGetNativeWindow(view));
        // Reparenting reaches the X server asynchronously, so this polls until the view's window
        // is a child of the host.
        QTRY_COMPARE(host.parentOf(viewWindow), host.id());
        // Physical pixels in, logical size on the widget, the whole client area on screen.
        QTRY_COMPARE(host.geometryOf(viewWindow), QRect(0, 0, 1200, 900));

        // Shared with the capture-less callback through its void* argument. hostViewable starts
        // true, so the check below passes only if the callback really saw the host unmapped.
        struct Seen {
            int calls = 0;
            bool hostViewable = true;
            X11Window* host = nullptr;
        } seen;
        seen.host = &host;
        QalmoraEngineSetNextFrameCallback(
            QalmoraViewControllerGetEngine(controller.get()),
            [](void* data) {
                auto* s = static_cast<Seen*>(data);
                ++s->calls;
                // The state is recorded before mapping. Mapping inside the callback is what lets
                // the host become viewable afterwards.
                s->hostViewable = s->host->viewable();
                s->host->map();
            },
            &seen);
        QalmoraViewControllerForceRedraw(controller.get());
        QTRY_COMPARE(seen.calls, 1);
        QVERIFY(!seen.hostViewable);
        QTRY_VERIFY(host.viewable());
        // Later frames (the window now on screen) do not call it again.
        QalmoraViewControllerForceRedraw(controller.get());
        // Gives a second callback, if one came, time to arrive before the count is checked.
        QTest::qWait(100);
        QCOMPARE(seen.calls, 1);
    }

    void registrarsAreKeptByName() {
        Project project({});
        Controller controller(QalmoraViewControllerCreate(320, 240, QalmoraEngineCreate(&project.value)));
        QVERIFY(controller);
        QalmoraEngineRef engine = QalmoraViewControllerGetEngine(controller.get());
        // Two names give two distinct registrars, the same name gives the same pointer again, and
        // a null engine gives none.
        QalmoraPluginRegistrarRef a = QalmoraEngineGetPluginRegistrar(engine, "SecureStoragePlugin");
        QalmoraPluginRegistrarRef b = QalmoraEngineGetPluginRegistrar(engine, "WebRtcPlugin");
        QVERIFY(a && b && a != b);
        QCOMPARE(QalmoraEngineGetPluginRegistrar(engine, "SecureStoragePlugin"), a);
        QVERIFY(!QalmoraEngineGetPluginRegistrar(nullptr, "SecureStoragePlugin"));
    }
};

QTEST_APPLESS_MAIN(EngineTest)
#include "engine_tests.moc"
