// The resolver, with Winsock's number for each of its failures.

#include "drennic_network/core/linux/errno_translation.h"
#include "drennic_network/core/linux/startup_state.h"
#include "drennic_network/core/resolver_codes.h"
#include "drennic_network/core/socket_ops.h"

#include <cerrno>

namespace drennic {
namespace socket_ops {

// The translation is written once for the GNU C library's codes, which
// Wine passes through too; this system's resolver must give the same.
static_assert(EAI_BADFLAGS == -1 && EAI_NONAME == -2 && EAI_AGAIN == -3 && EAI_FAIL == -4 && EAI_FAMILY == -6
                  && EAI_SOCKTYPE == -7 && EAI_SERVICE == -8 && EAI_MEMORY == -10,
              "the resolver's codes are the GNU C library's");

namespace {

int Failed(int number, int& error) {
    error = number;
    SetLastError(number);
    return number;
}

} // namespace

int GetAddressInfo(const char* nodeName, const char* serviceName, const ADDRINFOA* hints, ADDRINFOA** result,
                   int& error) {
    if (result == nullptr) {
        return Failed(WSAEINVAL, error);
    }
    *result = nullptr;
    if (!SocketLibraryStarted()) {
        return Failed(WSANOTINITIALISED, error);
    }
    errno = 0;
    int status = ::getaddrinfo(nodeName, serviceName, hints, result);
    if (status == 0) {
        error = 0;
        return 0;
    }
    *result = nullptr;
    if (status == EAI_SYSTEM) {
        // The system call's own errno tells what failed; without one it is
        // still a failure, Winsock's unrecoverable one.
        return Failed(errno != 0 ? WinsockNumberOfErrno(errno) : WSANO_RECOVERY, error);
    }
    return Failed(WinsockNumberOfResolverCode(status), error);
}

void FreeAddressInfo(ADDRINFOA* info) {
    if (info != nullptr) {
        ::freeaddrinfo(info);
    }
}

} // namespace socket_ops
} // namespace drennic
