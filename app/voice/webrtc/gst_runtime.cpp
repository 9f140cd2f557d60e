#include "voice/webrtc/gst_runtime.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "core/async.h"

#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace webrtc {

namespace {

std::atomic<bool> callPluginsLoaded{false};

// Loads the plugin of every element a call builds, so none is loaded on the UI thread when the call comes up.
void loadCallPlugins() {
    static const char* const kFactories[] = {
        "webrtcbin",  "nicesrc",      "dtlssrtpenc",  "rtpbin",        "opusenc",     "opusdec",
        "rtpopuspay", "rtpopusdepay", "audioconvert", "audioresample", "capsfilter",  "volume",
        "queue",      "identity",     "fakesink",     "autoaudiosink", "audiotestsrc"};
    for (const char* name : kFactories) {
        if (GstElementFactory* factory = gst_element_factory_find(name)) {
            if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
                gst_object_unref(loaded);
            gst_object_unref(factory);
        }
    }
}

}  // namespace

void ensureGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

QCoro::Task<> startGStreamer() {
    if (callPluginsLoaded) co_return;
    // The completion belongs to no object that can go away.
    static const std::shared_ptr<int> always = std::make_shared<int>(0);
    Completer<> ready;
    QThreadPool::globalInstance()->start([ready]() mutable {
        ensureGStreamer();
        loadCallPlugins();
        callPluginsLoaded = true;
        postToUi(always, [ready]() mutable { ready.complete(); });
    });
    co_await ready.future();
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
