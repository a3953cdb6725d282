#pragma once

// What the layer's library exports: the declarations of the installed headers
// (include/), and nothing of the layer's own headers beside its sources,
// which the layer's tests reach through its static build. A shared build
// hides every other symbol;
// on Windows the same mark gives dllexport while the DLL is built and
// dllimport to its users. A static build defines DRENNIC_NETWORK_STATIC for
// itself and its users, so that nothing is imported. A program that uses a
// static build without CMake or pkg-config defines it itself. Marks only:
// nothing here runs on a thread.
#if defined(DRENNIC_NETWORK_STATIC)
#define DRENNIC_API
#elif defined(_WIN32)
#if defined(DRENNIC_NETWORK_BUILDING)
#define DRENNIC_API __declspec(dllexport)
#else
#define DRENNIC_API __declspec(dllimport)
#endif
#else
#define DRENNIC_API __attribute__((visibility("default")))
#endif
