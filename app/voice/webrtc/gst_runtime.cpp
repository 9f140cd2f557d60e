#include "voice/webrtc/gst_runtime.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace webrtc {

void ensureGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

void postToUi(std::weak_ptr<void> alive, std::function<void()> fn) {
    // The application object lives as long as the UI thread's event loop, so it is a context that cannot vanish
    // under a posted call; the object the call is for is checked through `alive` once it runs.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [alive = std::move(alive), fn = std::move(fn)]() {
            if (alive.expired()) return;
            fn();
        },
        Qt::QueuedConnection);
}

std::string takeErrorMessage(GError* error, const char* fallback) {
    if (!error) return fallback;
    std::string text = error->message && *error->message ? error->message : fallback;
    g_error_free(error);
    return text;
}

}  // namespace webrtc
