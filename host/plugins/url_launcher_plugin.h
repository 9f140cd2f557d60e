// Stand-in for the url-launcher native plugin library: it registers with the engine like the real one
// and answers nothing yet.
#pragma once
#include "engine_api.h"
#include "plugin_export.h"

extern "C" QALMORA_PLUGIN_EXPORT void UrlLauncherPluginRegisterWithRegistrar(QalmoraPluginRegistrarRef registrar);
