#include "support/startup_count.h"

#include "support/winsock_api.h"

namespace {

// Far above any count a test program reaches, so the loop ends by itself.
constexpr int mostStartups = 64;

} // namespace

EveryStartupEnded::EveryStartupEnded() {
    while (ended < mostStartups && WSACleanup() == 0) {
        ++ended;
    }
    finalError = WSAGetLastError();
}

EveryStartupEnded::~EveryStartupEnded() {
    for (int restart = 0; restart < ended; ++restart) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
}

int StartupDepth() {
    EveryStartupEnded probe;
    return probe.Ended();
}
