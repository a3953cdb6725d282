// A Windows program that reads <windows.h> (and with it <winsock.h>) before
// the layer's headers, and MinGW's own socket header after them: the layer
// defines no Windows macro in it and reads no Windows header, so neither
// order warns.

#include <windows.h>

// MinGW's C++ run-time defines NOMINMAX itself; the version the program asked
// for is its own.
constexpr long versionAskedFor = _WIN32_WINNT;

#include <drennic_network/core/network_core.h>
#include <drennic_network/core/winsock_errors.h>
#include <drennic_network/provider/drennic_network_provider.h>
#include <drennic_network/sockets/tcp_listener.h>
#include <drennic_network/sockets/udp_socket.h>

#include <cstdio>

#if defined(WIN32_LEAN_AND_MEAN)
#error "the layer's headers changed the program's Windows macros"
#endif
static_assert(_WIN32_WINNT == versionAskedFor, "the layer's headers changed the program's Windows version");

// The layer's handle is Winsock's own type, so a program's Winsock calls
// take it as it is.
static_assert(sizeof(drennic::SOCKET) == sizeof(SOCKET), "the layer's SOCKET is Winsock's");

int main() {
    drennic::SOCKET handle = INVALID_SOCKET;
    std::printf("windows header first: %s\n", WinsockErrorName(10061));
    return handle == INVALID_SOCKET ? 0 : 1;
}
