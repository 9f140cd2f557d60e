#pragma once
// One party of a call through a real forwarding unit, without a window: a generated tone for a microphone, the
// unit's voice path for signalling, and a meter at the playout of everyone it receives.

#include "mediasoup_signalling.h"
#include "tone_meter.h"
#include "unit_channel.h"
#include "voice/voice_client.h"
#include "voice/webrtc/media_engine.h"

#include <memory>

struct ToneParty {
    ToneParty(MediasoupSignalling& unit, const QString& id, double hz, ToneMeter& meter) : channel(unit, id) {
        engine.setSourceFactory([hz](const webrtc::MicRequest&) { return webrtc::MediaEngine::toneSource(hz); });
        engine.setSinkFactory([](const QString&) {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", TRUE, nullptr);
            return sink;
        });
        engine.setPcmTap(
            [&meter](const QString& peer, const std::int16_t* s, std::size_t n) { meter.feed(peer, s, n); });
        client = std::make_unique<VoiceClient>(channel, VoiceMedia{&engine, {}});
    }
    webrtc::MediaEngine engine;
    UnitChannel channel;
    std::unique_ptr<VoiceClient> client;
};
