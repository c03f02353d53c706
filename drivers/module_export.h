// How a driver module exports its entry points: by name, with C linkage, and
// nothing else of the module.
#pragma once

#ifdef _WIN32
#define KV_EXPORT extern "C" __declspec(dllexport)
#else
#define KV_EXPORT extern "C" __attribute__((visibility("default")))
#endif
