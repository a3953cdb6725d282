#include "drennic_network/core/resolver_codes.h"

#include "drennic_network/core/platform_socket.h"

namespace drennic {

int WinsockNumberOfResolverCode(int code) noexcept {
    switch (code) {
    case -1: return WSAEINVAL;              // EAI_BADFLAGS
    case -2: return WSAHOST_NOT_FOUND;      // EAI_NONAME
    case -3: return WSATRY_AGAIN;           // EAI_AGAIN
    case -4: return WSANO_RECOVERY;         // EAI_FAIL
    case -5: return WSANO_DATA;             // EAI_NODATA
    case -6: return WSAEAFNOSUPPORT;        // EAI_FAMILY
    case -7: return WSAESOCKTNOSUPPORT;     // EAI_SOCKTYPE
    case -8: return WSATYPE_NOT_FOUND;      // EAI_SERVICE
    case -9: return WSAHOST_NOT_FOUND;      // EAI_ADDRFAMILY
    case -10: return WSA_NOT_ENOUGH_MEMORY; // EAI_MEMORY
    default: return WSANO_RECOVERY;         // EAI_SYSTEM, EAI_OVERFLOW and any other
    }
}

} // namespace drennic
