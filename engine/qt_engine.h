// The engine over Qt: loads the application library, enters it and keeps its root window as the
// view. Behind the C interface of engine_api.h.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine_api.h"

struct QalmoraPluginRegistrar {
    std::string name;
    std::vector<std::string> channels;
};

struct QalmoraEngine : QObject {
    using EntryPoint = int (*)(int, char**);
    using RootWindow = QWidget* (*)();

    // Null, with the reason on standard error, when the library or its entry points are missing.
    static QalmoraEngine* load(const QalmoraEngineProject& project);
    ~QalmoraEngine() override;

    // Runs the entry point with the project's arguments; the root window it built, or null.
    QWidget* start();

    QalmoraPluginRegistrar* registrar(const std::string& name);
    void setNextFrameCallback(QalmoraNextFrameCallback callback, void* userData);
    // Counts a drawn frame: the pending next-frame callback runs once the frame is out.
    void frameDrawn();

    // The program's own folder; project paths are relative to it.
    static QString programFolder();
    // Creates the application object when the process has none; it is kept for the process.
    static void ensureApplication();

    std::vector<std::string> arguments;
    std::string entrypoint;
    EntryPoint entry = nullptr;
    RootWindow rootWindow = nullptr;
    std::map<std::string, std::unique_ptr<QalmoraPluginRegistrar>> registrars;
    QalmoraNextFrameCallback nextFrame = nullptr;
    void* nextFrameData = nullptr;
    int frames = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

struct QalmoraView {
    QPointer<QWidget> root;
    std::unique_ptr<QWindow> foreignParent;
};

struct QalmoraViewController {
    std::unique_ptr<QalmoraEngine> engine;
    QalmoraView view;
};
