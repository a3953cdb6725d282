#pragma once

#if defined(_WIN32)
#if defined(PLUGIN_BUILDING)
#define PLUGIN_API __declspec(dllexport)
#else
#define PLUGIN_API __declspec(dllimport)
#endif
#else
#define PLUGIN_API __attribute__((visibility("default")))
#endif

// Starts and stops the network through the layer inside the plugin.
PLUGIN_API int PluginStartAndStop();
