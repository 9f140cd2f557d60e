/*
 * Opens the microphone as a media stream, lists audio inputs and hands out playout sinks and a
 * sample tap, with replaceable factories for each. `getUserMedia` turns constraints into a
 * `MicRequest`, then on a pool thread runs the source factory and wraps its element in a bin
 * converting to 48 kHz mono and ending in a volume element, and opens it. The result is posted
 * back to the UI thread and wrapped there in a one-track stream. The source, sink and tap are
 * shared state behind `_mutex`; each reader copies them under the lock and calls the copy outside
 * it.
 */
#include "voice/webrtc/media_engine.h"

#include "core/async.h"
#include "core/errors.h"

#include <QThreadPool>
#include <QUuid>

#include <exception>
#include <utility>

namespace webrtc {

namespace {

// Posted completions of engine work belong to no object that can go away.
std::weak_ptr<void> always() {
    // A function-local static that lives for the whole process, so a weak pointer to it does not
    // expire while the event loop runs, and posted completions are never dropped.
    static const std::shared_ptr<int> token = std::make_shared<int>(0);
    return token;
}

// Only a JSON string yields an id; numbers, null or objects give none, which `parseConstraints`
// rejects for `exact` but silently ignores for `ideal`.
std::optional<QString> deviceIdIn(const Json& value) {
    if (value.is_string()) return json::toQString(value.get<std::string>());
    return std::nullopt;
}

// A stable id for a device: the sound server's own name for it where there is one, else its display name.
QString deviceIdOf(GstDevice* device) {
    QString id;
    if (GstStructure* props = gst_device_get_properties(device)) {
        // The first key present wins: a device with both "node.name" and "device.name" gets its
        // "node.name".
        for (const char* key : {"node.name", "device.name", "alsa.device-string", "object.path"}) {
            if (const gchar* v = gst_structure_get_string(props, key)) {
                id = QString::fromUtf8(v);
                break;
            }
        }
        gst_structure_free(props);
    }
    // Checked against the class first because reading a property the object does not have makes
    // GLib warn instead of returning nothing.
    if (id.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
        gchar* name = nullptr;
        g_object_get(device, "internal-name", &name, nullptr);
        if (name) id = QString::fromUtf8(name);
        g_free(name);
    }
    if (id.isEmpty()) {
        // Two inputs with the same display name and no other name end up with the same id.
        gchar* name = gst_device_get_display_name(device);
        id = QString::fromUtf8(name ? name : "");
        g_free(name);
    }
    return id;
}

bool isDefaultDevice(GstDevice* device) {
    gboolean isDefault = FALSE;
    if (GstStructure* props = gst_device_get_properties(device)) {
        // A device without the "is-default" entry counts as not default.
        gst_structure_get_boolean(props, "is-default", &isDefault);
        gst_structure_free(props);
    }
    return isDefault;
}

struct Found {
    AudioInput info;
    GstRef<GstDevice> device;
};

// A monitor that cannot start (no provider for the class, the sound server refusing) is a failure, not an empty list.
std::vector<Found> listInputs(const QString& deviceClass = QString::fromLatin1(MediaEngine::kMicrophoneClass)) {
    ensureGStreamer();
    std::vector<Found> out;
    GstRef<GstDeviceMonitor> monitor(gst_device_monitor_new());
    // The monitor only reports devices of the given class; the default is the microphone class.
    gst_device_monitor_add_filter(monitor.get(), deviceClass.toUtf8().constData(), nullptr);
    if (!gst_device_monitor_start(monitor.get()))
        throw AppError("NotReadableError: the audio device monitor cannot start");
    GList* list = gst_device_monitor_get_devices(monitor.get());
    for (GList* l = list; l; l = l->next) {
        auto* device = GST_DEVICE(l->data);  // the list's reference moves into `out`
        gchar* name = gst_device_get_display_name(device);
        out.push_back({AudioInput{deviceIdOf(device), QString::fromUtf8(name ? name : "")}, GstRef<GstDevice>(device)});
        g_free(name);
    }
    g_list_free(list);
    // The listed devices keep their own references in `out`, so stopping the monitor here does not
    // release them.
    gst_device_monitor_stop(monitor.get());
    return out;
}

// Wraps a capture element into the track's bin: converted to 48 kHz mono, then the gate that mutes it.
GstElement* trackBin(GstElement* source) {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement* gate = gst_element_factory_make("volume", "gate");
    // `trackBin` takes ownership of `source` in every path: on failure it is sunk and freed with
    // the other elements, so callers never free it themselves.
    if (!convert || !resample || !caps || !gate) {
        for (GstElement* e : {source, convert, resample, caps, gate})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        gst_object_unref(gst_object_ref_sink(bin));
        throw AppError("NotReadableError: audio conversion elements are missing");
    }
    GstCaps* raw = gst_caps_from_string("audio/x-raw,rate=48000,channels=1");
    g_object_set(caps, "caps", raw, nullptr);
    gst_caps_unref(raw);
    gst_bin_add_many(GST_BIN(bin), source, convert, resample, caps, gate, nullptr);
    if (!gst_element_link_many(source, convert, resample, caps, gate, nullptr)) {
        // All elements are already inside the bin, so releasing the bin frees every one of them.
        gst_object_unref(gst_object_ref_sink(bin));
        throw AppError("NotReadableError: the audio input cannot be connected");
    }
    GstPad* src = gst_element_get_static_pad(gate, "src");
    // The ghost pad exposes the volume element's output as the bin's "src", so the bin links like
    // a single source element.
    gst_element_add_pad(bin, gst_ghost_pad_new("src", src));
    gst_object_unref(src);
    return bin;
}

}  // namespace

// For example, {"audio":true} gives an empty request, {"audio":{"deviceId":"x"}} an ideal id "x",
// {"audio":{"deviceId":{"exact":"x"}}} a required "x", and any truthy "video" fails. When "exact"
// is present, "ideal" is not read.
MicRequest parseConstraints(const Json& constraints) {
    if (!constraints.is_object()) throw AppError("TypeError: constraints must be an object");
    const Json* video = json::find(constraints, "video");
    if (video && !(video->is_boolean() && !video->get<bool>()))
        throw AppError("NotSupportedError: video capture is not available");
    const Json* audio = json::find(constraints, "audio");
    if (!audio || (audio->is_boolean() && !audio->get<bool>())) throw AppError("TypeError: no audio requested");
    MicRequest request;
    if (audio->is_boolean()) return request;
    if (!audio->is_object()) throw AppError("TypeError: audio constraints must be true or an object");
    const Json* deviceId = json::find(*audio, "deviceId");
    if (!deviceId) return request;
    if (deviceId->is_object()) {
        if (const Json* exact = json::find(*deviceId, "exact")) {
            request.exactDeviceId = deviceIdIn(*exact);
            if (!request.exactDeviceId) throw AppError("TypeError: deviceId.exact must be a text");
        } else if (const Json* ideal = json::find(*deviceId, "ideal")) {
            request.idealDeviceId = deviceIdIn(*ideal);
        }
        return request;
    }
    request.idealDeviceId = deviceIdIn(*deviceId);
    return request;
}

MediaEngine::MediaEngine() {
    _sourceFactory = &MediaEngine::defaultSource;
}

MediaEngine& MediaEngine::shared() {
    static MediaEngine engine;
    return engine;
}

void MediaEngine::setSourceFactory(SourceFactory factory) {
    // The factories are read from pool threads, so every write and read goes through `_mutex`.
    std::lock_guard lock(_mutex);
    _sourceFactory = std::move(factory);
}

void MediaEngine::setSinkFactory(SinkFactory factory) {
    std::lock_guard lock(_mutex);
    _sinkFactory = std::move(factory);
}

void MediaEngine::setPcmTap(PcmTap tap) {
    std::lock_guard lock(_mutex);
    _pcmTap = std::move(tap);
}

MediaEngine::Capture MediaEngine::toneSource(double hz) {
    ensureGStreamer();
    GstElement* tone = gst_element_factory_make("audiotestsrc", nullptr);
    if (!tone) throw AppError("NotReadableError: no tone generator");
    // Live, so it produces samples in real time like a microphone rather than as fast as it can.
    g_object_set(tone, "is-live", TRUE, "freq", hz, "volume", 0.4, nullptr);
    gst_util_set_object_arg(G_OBJECT(tone), "wave", "sine");
    return {tone, QStringLiteral("Test tone %1 Hz").arg(hz)};
}

MediaEngine::Capture MediaEngine::defaultSource(const MicRequest& request) {
    bool ok = false;
    // A variable that is unset, not a number, or not above zero falls through to the real inputs.
    double hz = qEnvironmentVariable("QALMORA_TEST_TONE_HZ").toDouble(&ok);
    if (ok && hz > 0) return toneSource(hz);

    std::vector<Found> inputs = listInputs();
    const Found* chosen = nullptr;
    // With several matches the last listed wins. Without an exact id the order is: the last input
    // matching the ideal id, else the first marked default, else the first listed, else
    // NotFoundError.
    if (request.exactDeviceId) {
        for (const Found& f : inputs)
            if (f.info.deviceId == *request.exactDeviceId) chosen = &f;
        if (!chosen) throw AppError("OverconstrainedError: no audio input has the requested device id");
    } else {
        for (const Found& f : inputs)
            if (request.idealDeviceId && f.info.deviceId == *request.idealDeviceId) chosen = &f;
        for (const Found& f : inputs)
            if (!chosen && isDefaultDevice(f.device.get())) chosen = &f;
        if (!chosen && !inputs.empty()) chosen = &inputs.front();
        if (!chosen) throw AppError("NotFoundError: no audio input");
    }
    // `chosen` points into `inputs`, which stays alive until this function returns, so the device
    // is still referenced here.
    GstElement* element = gst_device_create_element(chosen->device.get(), nullptr);
    if (!element) throw AppError("NotReadableError: the audio input cannot be opened");
    return {element, chosen->info.label};
}

QCoro::Task<std::shared_ptr<MediaStream>> MediaEngine::getUserMedia(Json constraints) {
    MicRequest request = parseConstraints(constraints);
    SourceFactory factory;
    {
        std::lock_guard lock(_mutex);
        // The factory is copied so a `setSourceFactory` after this point does not change the
        // request already under way.
        factory = _sourceFactory;
    }
    struct Opened {
        GstElement* bin = nullptr;
        QString label;
    };
    Completer<Opened> opened;
    QThreadPool::globalInstance()->start([request, factory, opened]() mutable {
        try {
            ensureGStreamer();
            Capture capture = factory(request);
            if (!capture.element) throw AppError("NotReadableError: no audio input");
            GstElement* bin = trackBin(capture.element);
            // READY opens the device, so a busy or vanished one fails here rather than mid-call.
            if (gst_element_set_state(bin, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
                gst_element_set_state(bin, GST_STATE_NULL);
                gst_object_unref(gst_object_ref_sink(bin));
                throw AppError("NotReadableError: the audio input cannot be opened");
            }
            Opened result{bin, capture.label};
            postToUi(always(), [opened, result]() mutable {
                if (opened.isCompleted()) return;
                opened.complete(result);
            });
        } catch (...) {
            // The failure is carried to the UI thread and rethrown from the `co_await` below, so
            // `getUserMedia` fails with the worker's own error.
            std::exception_ptr error = std::current_exception();
            postToUi(always(), [opened, error]() mutable { opened.fail(error); });
        }
    });
    Opened result = co_await opened.future();
    // The stream gets a fresh UUID as its id; the track is of kind "audio", labelled with the
    // capture's label and built on the opened bin.
    auto stream = std::make_shared<MediaStream>(QUuid::createUuid().toString(QUuid::WithoutBraces));
    stream->addTrack(std::make_shared<MediaStreamTrack>(QStringLiteral("audio"), result.label, result.bin));
    co_return stream;
}

std::shared_ptr<MediaStream> MediaEngine::createLocalMediaStream(const QString& label) {
    return std::make_shared<MediaStream>(label);
}

QCoro::Task<> MediaEngine::setSpeakerphoneOnPreferBluetooth() {
    // Nothing to switch on this platform; completes at once.
    co_return;
}

// Synchronous and may block while the monitor starts; from the UI thread use
// `enumerateAudioInputs`.
std::vector<AudioInput> MediaEngine::audioInputs(const QString& deviceClass) {
    std::vector<AudioInput> out;
    for (Found& f : listInputs(deviceClass)) out.push_back(f.info);
    return out;
}

QCoro::Task<std::vector<AudioInput>> MediaEngine::enumerateAudioInputs(QString deviceClass) {
    Completer<std::vector<AudioInput>> listed;
    // The listing runs on a pool thread; its result or its failure is delivered back on the UI
    // thread.
    QThreadPool::globalInstance()->start([listed, deviceClass]() mutable {
        try {
            std::vector<AudioInput> inputs = audioInputs(deviceClass);
            postToUi(always(), [listed, inputs]() mutable { listed.complete(inputs); });
        } catch (...) {
            std::exception_ptr error = std::current_exception();
            postToUi(always(), [listed, error]() mutable { listed.fail(error); });
        }
    });
    co_return co_await listed.future();
}

GstElement* MediaEngine::createPlayoutSink(const QString& peerId) const {
    SinkFactory factory;
    {
        std::lock_guard lock(_mutex);
        factory = _sinkFactory;
    }
    // Without a sink factory an automatic sink is made, which is null when that plugin is missing.
    if (factory) return factory(peerId);
    return gst_element_factory_make("autoaudiosink", nullptr);
}

void MediaEngine::tap(const QString& peerId, const std::int16_t* samples, std::size_t count) const {
    PcmTap tap;
    {
        std::lock_guard lock(_mutex);
        tap = _pcmTap;
    }
    // Called with the lock already released, so a tap that replaces itself through `setPcmTap`
    // does not deadlock on the non-recursive mutex; `count` is in samples, not bytes.
    if (tap) tap(peerId, samples, count);
}

bool MediaEngine::hasTap() const {
    std::lock_guard lock(_mutex);
    return bool(_pcmTap);
}

}  // namespace webrtc
