#pragma once
// What every part of the voice engine needs from GStreamer: one lazy initialisation (GStreamer costs start-up time,
// so it is only loaded when a call begins), owning handles for its reference-counted objects, and the hop from
// GStreamer's streaming threads back to the UI thread.

#include <gst/gst.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace webrtc {

// Initialises GStreamer once per process; later calls return at once. Safe from any thread.
void ensureGStreamer();
// The same on a worker thread, with the plugins of a call loaded there too: completes on the UI thread once
// GStreamer is ready, so the first call does not hold the event loop while it starts.
QCoro::Task<> startGStreamer();

// Owns one reference of a GstObject (elements, pads, bins, ...).
struct GstObjectUnref {
    void operator()(gpointer object) const {
        if (object) gst_object_unref(object);
    }
};
template <class T>
using GstRef = std::unique_ptr<T, GstObjectUnref>;

// Runs `fn` on the UI thread, later (never inline), unless `alive` has expired by then. Callable from any thread.
// Every object of the voice engine is touched on the UI thread only; GStreamer callbacks hand over through this.
void postToUi(std::weak_ptr<void> alive, std::function<void()> fn);

// Error text of a GError, which is freed.
std::string takeErrorMessage(GError* error, const char* fallback);

}  // namespace webrtc
