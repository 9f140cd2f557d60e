#include "qt_engine.h"

#include <dlfcn.h>

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

constexpr const char* kDefaultEntryPoint = "qalmora_main";
constexpr const char* kRootWindowSymbol = "qalmora_root_window";

// Project paths are written the Windows way ("data\app.so"); here they name the same files.
QString localPath(const wchar_t* path) {
    if (!path) return {};
    QString relative = QString::fromWCharArray(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo(relative).isAbsolute()) return relative;
    return QalmoraEngine::programFolder() + QLatin1Char('/') + relative;
}

void complain(const QString& what) {
    std::fprintf(stderr, "%s\n", what.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

QString QalmoraEngine::programFolder() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

void QalmoraEngine::ensureApplication() {
    if (QCoreApplication::instance()) return;
    // The application object keeps references to these for its whole life.
    static int argc = 1;
    static std::string program = QFileInfo(QStringLiteral("/proc/self/exe")).fileName().toStdString();
    static char* argv[] = {program.data(), nullptr};
    new QApplication(argc, argv);
}

QalmoraEngine* QalmoraEngine::load(const QalmoraEngineProject& project) {
    const QString library = localPath(project.app_library_path);
    // The library stays loaded for the process: Qt keeps pointers into it (meta-objects, resources)
    // that outlive any engine.
    void* handle = dlopen(library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        complain(QStringLiteral("Cannot load the application library: %1").arg(QString::fromLocal8Bit(dlerror())));
        return nullptr;
    }
    auto engine = std::make_unique<QalmoraEngine>();
    engine->entrypoint = project.entrypoint && *project.entrypoint ? project.entrypoint : kDefaultEntryPoint;
    engine->entry = reinterpret_cast<EntryPoint>(dlsym(handle, engine->entrypoint.c_str()));
    engine->rootWindow = reinterpret_cast<RootWindow>(dlsym(handle, kRootWindowSymbol));
    if (!engine->entry || !engine->rootWindow) {
        complain(QStringLiteral("The application library has no %1")
                     .arg(QString::fromStdString(engine->entry ? kRootWindowSymbol : engine->entrypoint)));
        return nullptr;
    }
    for (int i = 0; i < project.entrypoint_argc; ++i) engine->arguments.emplace_back(project.entrypoint_argv[i]);
    ensureApplication();
    return engine.release();
}

QalmoraEngine::~QalmoraEngine() = default;

QWidget* QalmoraEngine::start() {
    // The entry point may keep argv; the strings live as long as the engine.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (entry(static_cast<int>(arguments.size()), argv.data()) != 0) return nullptr;
    QWidget* root = rootWindow();
    if (root) root->installEventFilter(this);
    return root;
}

QalmoraPluginRegistrar* QalmoraEngine::registrar(const std::string& name) {
    auto& slot = registrars[name];
    if (!slot) slot = std::make_unique<QalmoraPluginRegistrar>(QalmoraPluginRegistrar{name, {}});
    return slot.get();
}

void QalmoraEngine::setNextFrameCallback(QalmoraNextFrameCallback callback, void* userData) {
    nextFrame = callback;
    nextFrameData = userData;
}

void QalmoraEngine::frameDrawn() {
    ++frames;
    if (!nextFrame) return;
    // After the paint that is under way has reached the window, not inside it.
    QTimer::singleShot(0, this, [this] {
        QalmoraNextFrameCallback callback = nextFrame;
        void* data = nextFrameData;
        nextFrame = nullptr;
        nextFrameData = nullptr;
        if (callback) callback(data);
    });
}

bool QalmoraEngine::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) frameDrawn();
    return QObject::eventFilter(watched, event);
}

extern "C" {

QalmoraEngineRef QalmoraEngineCreate(const QalmoraEngineProject* project) {
    return project ? QalmoraEngine::load(*project) : nullptr;
}

QalmoraViewControllerRef QalmoraViewControllerCreate(int width, int height, QalmoraEngineRef engine) {
    std::unique_ptr<QalmoraEngine> owned(engine);
    if (!owned) return nullptr;
    QWidget* root = owned->start();
    if (!root) return nullptr;
    const qreal ratio = root->devicePixelRatioF();
    root->resize(qRound(width / ratio), qRound(height / ratio));
    // A native window of its own, so that it can be placed into the host's window.
    root->setAttribute(Qt::WA_NativeWindow);
    root->winId();
    auto* controller = new QalmoraViewController;
    controller->engine = std::move(owned);
    controller->view.root = root;
    return controller;
}

void QalmoraViewControllerDestroy(QalmoraViewControllerRef controller) {
    if (!controller) return;
    if (controller->view.root) {
        controller->view.root->removeEventFilter(controller->engine.get());
        delete controller->view.root.data();
    }
    delete controller;
}

QalmoraEngineRef QalmoraViewControllerGetEngine(QalmoraViewControllerRef controller) {
    return controller ? controller->engine.get() : nullptr;
}

QalmoraViewRef QalmoraViewControllerGetView(QalmoraViewControllerRef controller) {
    return controller && controller->view.root ? &controller->view : nullptr;
}

QalmoraNativeWindow QalmoraViewGetNativeWindow(QalmoraViewRef view) {
    return view && view->root ? static_cast<QalmoraNativeWindow>(view->root->winId()) : 0;
}

bool QalmoraViewSetNativeParent(QalmoraViewRef view, QalmoraNativeWindow parent, int width, int height) {
    if (!view || !view->root || !parent) return false;
    QWidget* root = view->root;
    auto foreign = std::unique_ptr<QWindow>(QWindow::fromWinId(static_cast<WId>(parent)));
    if (!foreign) return false;
    root->windowHandle()->setParent(foreign.get());
    const qreal ratio = root->devicePixelRatioF();
    root->setGeometry(0, 0, qRound(width / ratio), qRound(height / ratio));
    root->show();
    view->foreignParent = std::move(foreign);
    return true;
}

bool QalmoraViewControllerHandleTopLevelWindowProc(QalmoraViewControllerRef, QalmoraNativeWindow, QalmoraMessage,
                                                   QalmoraWParam, QalmoraLParam, QalmoraResult*) {
    // Qt receives the window system's events itself; there is nothing of the host's to take.
    return false;
}

void QalmoraViewControllerForceRedraw(QalmoraViewControllerRef controller) {
    if (!controller || !controller->view.root) return;
    QWidget* root = controller->view.root;
    QWindow* window = root->windowHandle();
    if (window && window->isExposed()) {
        root->update();
        return;
    }
    // A window that is not on screen yet (the host shows it after this frame) gets no paint from
    // the window system: draw the frame off screen.
    QTimer::singleShot(0, root, [root] { (void)root->grab(); });
}

void QalmoraEngineReloadSystemFonts(QalmoraEngineRef engine) {
    if (!engine || !qApp) return;
    // Widgets resolve their fonts again, as after an application font change.
    QEvent change(QEvent::ApplicationFontChange);
    QCoreApplication::sendEvent(qApp, &change);
}

void QalmoraEngineSetNextFrameCallback(QalmoraEngineRef engine, QalmoraNextFrameCallback callback, void* userData) {
    if (engine) engine->setNextFrameCallback(callback, userData);
}

QalmoraPluginRegistrarRef QalmoraEngineGetPluginRegistrar(QalmoraEngineRef engine, const char* name) {
    return engine && name ? engine->registrar(name) : nullptr;
}

void QalmoraPluginRegistrarAddChannel(QalmoraPluginRegistrarRef registrar, const char* channel) {
    if (registrar && channel) registrar->channels.emplace_back(channel);
}

unsigned int QalmoraGetDpiForMonitor(QalmoraMonitor monitor) {
    QalmoraEngine::ensureApplication();
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* screen = monitor >= 0 && monitor < screens.size() ? screens.at(monitor) : QGuiApplication::primaryScreen();
    if (!screen) return 96;
    return static_cast<unsigned int>(qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
}

void QalmoraEngineResyncOutputStreams(void) {
    // C streams and C++ streams share the same descriptors here; nothing to follow.
}

}  // extern "C"
