// The desktop SDK's core plugin, built into this program. The application never initialises the
// SDK, so after registration it stays idle.
#pragma once
#include "engine_api.h"

extern "C" __declspec(dllexport) void FirebaseCorePluginRegisterWithRegistrar(QalmoraPluginRegistrarRef registrar);
