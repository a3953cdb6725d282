// getaddrinfo with Winsock's numbers for every failure. Winsock's own
// resolver gives them; Wine's passes some of the host resolver's codes
// through unchanged (-9, the C library's EAI_ADDRFAMILY, for "::1" asked for
// IPv4 addresses), which no Winsock program could read. Those are translated
// here as the Linux layer translates the same codes.

#include "drennic_network/core/socket_api.h"

namespace {

// The GNU C library's resolver codes, as Wine passes them through, and the
// Winsock number of each.
int WinsockNumberOfHostCode(int code) {
    switch (code) {
    case -1: return WSAEINVAL;          // EAI_BADFLAGS
    case -2: return WSAHOST_NOT_FOUND;  // EAI_NONAME
    case -3: return WSATRY_AGAIN;       // EAI_AGAIN
    case -4: return WSANO_RECOVERY;     // EAI_FAIL
    case -5: return WSANO_DATA;         // EAI_NODATA
    case -6: return WSAEAFNOSUPPORT;    // EAI_FAMILY
    case -7: return WSAESOCKTNOSUPPORT; // EAI_SOCKTYPE
    case -8: return WSATYPE_NOT_FOUND;  // EAI_SERVICE
    case -9: return WSAHOST_NOT_FOUND;  // EAI_ADDRFAMILY
    case -10: return WSA_NOT_ENOUGH_MEMORY; // EAI_MEMORY
    default: return WSANO_RECOVERY;     // EAI_SYSTEM, EAI_OVERFLOW and any other
    }
}

} // namespace

int GetAddressInfo(const char* nodeName, const char* serviceName, const ADDRINFOA* hints, ADDRINFOA** result) {
    int status = getaddrinfo(nodeName, serviceName, hints, result);
    if (status == 0) {
        return 0;
    }
    int error = status > 0 ? status : WinsockNumberOfHostCode(status);
    WSASetLastError(error);
    return error;
}
