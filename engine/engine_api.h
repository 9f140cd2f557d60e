/* C interface of the UI engine library as the program hosting it sees it.
 *
 * The Windows program links against it at load time; the Qt implementation in this folder and the
 * recording stand-in used by the Windows checks both provide it. Handles are opaque; every function
 * accepts a null handle and then does nothing or returns null/false. */
#ifndef QALMORA_ENGINE_API_H
#define QALMORA_ENGINE_API_H

#include <stdbool.h>
#include <stdint.h>
#include <wchar.h>

#if defined(_WIN32)
#include <windows.h>
#if defined(QALMORA_ENGINE_BUILD)
#define QALMORA_ENGINE_EXPORT __declspec(dllexport)
#else
#define QALMORA_ENGINE_EXPORT __declspec(dllimport)
#endif
typedef HWND QalmoraNativeWindow;
typedef HMONITOR QalmoraMonitor;
typedef UINT QalmoraMessage;
typedef WPARAM QalmoraWParam;
typedef LPARAM QalmoraLParam;
typedef LRESULT QalmoraResult;
#else
#define QALMORA_ENGINE_EXPORT __attribute__((visibility("default")))
/* An X11 window id; a monitor is a screen index. */
typedef uintptr_t QalmoraNativeWindow;
typedef intptr_t QalmoraMonitor;
typedef unsigned int QalmoraMessage;
typedef uintptr_t QalmoraWParam;
typedef intptr_t QalmoraLParam;
typedef intptr_t QalmoraResult;
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QalmoraEngine* QalmoraEngineRef;
typedef struct QalmoraViewController* QalmoraViewControllerRef;
typedef struct QalmoraView* QalmoraViewRef;
typedef struct QalmoraPluginRegistrar* QalmoraPluginRegistrarRef;

/* What the engine is started from. Paths are relative to the program's own folder. */
typedef struct {
    const wchar_t* assets_path;
    const wchar_t* icu_data_path;
    const wchar_t* app_library_path;
    const char* entrypoint; /* null or empty: the library's default entry point */
    int entrypoint_argc;
    const char** entrypoint_argv; /* UTF-8, without the program name */
    /* Three further start-up options, reserved: the host passes 0 for each, and this engine reads none of them
       (a later engine may give them a meaning; a caller that sets them today gets nothing different). */
    int option_1;
    int option_2;
    int option_3;
} QalmoraEngineProject;

typedef void (*QalmoraNextFrameCallback)(void* user_data);

/* Null when the project cannot be started. */
QALMORA_ENGINE_EXPORT QalmoraEngineRef QalmoraEngineCreate(const QalmoraEngineProject* project);
/* Takes the engine over, also when it fails (then the engine is destroyed). */
QALMORA_ENGINE_EXPORT QalmoraViewControllerRef QalmoraViewControllerCreate(int width, int height,
                                                                           QalmoraEngineRef engine);
/* Ends the view and the engine. */
QALMORA_ENGINE_EXPORT void QalmoraViewControllerDestroy(QalmoraViewControllerRef controller);
QALMORA_ENGINE_EXPORT QalmoraEngineRef QalmoraViewControllerGetEngine(QalmoraViewControllerRef controller);
QALMORA_ENGINE_EXPORT QalmoraViewRef QalmoraViewControllerGetView(QalmoraViewControllerRef controller);
QALMORA_ENGINE_EXPORT QalmoraNativeWindow QalmoraViewGetNativeWindow(QalmoraViewRef view);
/* True when the engine handled the top-level window's message; *result is then what to return. */
QALMORA_ENGINE_EXPORT bool QalmoraViewControllerHandleTopLevelWindowProc(QalmoraViewControllerRef controller,
                                                                         QalmoraNativeWindow window,
                                                                         QalmoraMessage message, QalmoraWParam wparam,
                                                                         QalmoraLParam lparam, QalmoraResult* result);
QALMORA_ENGINE_EXPORT void QalmoraViewControllerForceRedraw(QalmoraViewControllerRef controller);
QALMORA_ENGINE_EXPORT void QalmoraEngineReloadSystemFonts(QalmoraEngineRef engine);
/* Runs once, after the next frame has been drawn. */
QALMORA_ENGINE_EXPORT void QalmoraEngineSetNextFrameCallback(QalmoraEngineRef engine, QalmoraNextFrameCallback callback,
                                                             void* user_data);
/* The registrar lives as long as the engine. */
QALMORA_ENGINE_EXPORT QalmoraPluginRegistrarRef QalmoraEngineGetPluginRegistrar(QalmoraEngineRef engine,
                                                                                const char* name);
/* What a plugin's registration function does with its registrar: claim the channel it answers. */
QALMORA_ENGINE_EXPORT void QalmoraPluginRegistrarAddChannel(QalmoraPluginRegistrarRef registrar, const char* channel);
/* Makes the view a child of a window that is not the engine's, filling width x height at its
 * top-left corner, and shows it there. Where the system lets the host reparent the view's native
 * window itself (Windows), the host does that instead. */
QALMORA_ENGINE_EXPORT bool QalmoraViewSetNativeParent(QalmoraViewRef view, QalmoraNativeWindow parent, int width,
                                                      int height);
/* 96 means 100 %. */
QALMORA_ENGINE_EXPORT unsigned int QalmoraGetDpiForMonitor(QalmoraMonitor monitor);
/* After the process's standard output and error were reopened. */
QALMORA_ENGINE_EXPORT void QalmoraEngineResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif

#endif
