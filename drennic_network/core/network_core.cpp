// A failed start-up must never go on silently, in any build type.
#ifdef NDEBUG
#undef NDEBUG
#endif
#include <cassert>

#include "drennic_network/core/network_core.h"
#include "drennic_network/core/socket_api.h"

#include <iostream>
#include <new>

namespace {

// Constant-initialised and trivially destructible, so it can still be read
// while the exit handlers run.
bool instanceDestroyed = false;

} // namespace

NetworkCore* NetworkCore::GetInstance() {
    // A failing call is reported through here, so the thread's last error must
    // come through unchanged. On Windows the first call's guarded construction
    // clears it (the guard's thread-local storage sets the last error).
    int lastError = WSAGetLastError();
    static NetworkCore instance;
    // Global objects destroyed after this one (the network provider among
    // them) still clean up through it at exit. They get a fresh object in the
    // same storage, which is never destroyed again, so that no call lands on a
    // destroyed object and each late clean-up still reaches the library.
    if (instanceDestroyed) {
        instanceDestroyed = false;
        ::new (&instance) NetworkCore();
    }
    WSASetLastError(lastError);
    return &instance;
}

NetworkCore::~NetworkCore() {
    Cleanup();
    instanceDestroyed = true;
}

void NetworkCore::Startup() {
    iResult = WSAStartup(MAKEWORD(2, 2), &wsaData);
    assert(iResult == 0);
}

void NetworkCore::Cleanup() {
    WSACleanup();
}

void NetworkCore::ReportError(std::string label) {
    int errorCode = WSAGetLastError();
    std::cout << "Winsock Error: " << errorCode << " from " << label << std::endl;
    // Writing to the console may set the last error on Windows; the failure
    // stays the last error for whoever looks next.
    WSASetLastError(errorCode);
}
