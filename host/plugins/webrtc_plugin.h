// Stand-in for the webrtc native plugin library: it registers with the engine like the real one
// and answers nothing yet.
#pragma once
#include "engine_api.h"

#if defined(QALMORA_PLUGIN_BUILD)
#define QALMORA_PLUGIN_EXPORT __declspec(dllexport)
#else
#define QALMORA_PLUGIN_EXPORT __declspec(dllimport)
#endif

extern "C" QALMORA_PLUGIN_EXPORT void WebRtcPluginRegisterWithRegistrar(QalmoraPluginRegistrarRef registrar);
