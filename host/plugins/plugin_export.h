// Export or import of a plugin library's registration function.
#pragma once

#if defined(QALMORA_PLUGIN_BUILD)
#define QALMORA_PLUGIN_EXPORT __declspec(dllexport)
#else
#define QALMORA_PLUGIN_EXPORT __declspec(dllimport)
#endif
