// The resolver, with Winsock's number for each of its failures.

#include "drennic_network/core/posix/errno_translation.h"
#include "drennic_network/core/posix/startup_state.h"
#include "drennic_network/core/resolver_codes.h"
#include "drennic_network/core/socket_ops.h"

#include <cerrno>

namespace drennic {
namespace socket_ops {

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
