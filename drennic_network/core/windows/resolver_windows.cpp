// Names as UTF-8 over Winsock's wide resolver: getaddrinfo would read them in
// the ANSI code page, where a letter outside it becomes '?'.

#include "drennic_network/core/socket_api.h"

#include <cstring>
#include <string>

namespace {

// False for text that is not valid UTF-8, which then goes to the ANSI
// resolver as it is, as it did before.
bool ToWide(const char* text, std::wstring& wide) {
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    wide.assign(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &wide[0], length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return true;
}

template <typename Entry>
void CopyFirstAddress(const Entry* found, sockaddr* address, int* addressLength) {
    std::size_t room = *addressLength > 0 ? static_cast<std::size_t>(*addressLength) : 0;
    std::size_t length = found->ai_addrlen < room ? found->ai_addrlen : room;
    std::memcpy(address, found->ai_addr, length);
    *addressLength = static_cast<int>(length);
}

int ResolveAsAnsi(const char* name, const char* service, const ADDRINFOA* hints, sockaddr* address,
                  int* addressLength) {
    ADDRINFOA* found = nullptr;
    int status = getaddrinfo(name, service, hints, &found);
    if (status != 0) {
        WSASetLastError(status);
        return status;
    }
    CopyFirstAddress(found, address, addressLength);
    freeaddrinfo(found);
    return 0;
}

} // namespace

int ResolveFirstEntry(const char* name, const char* service, const ADDRINFOA* hints, sockaddr* address,
                      int* addressLength) {
    std::wstring wideName;
    std::wstring wideService;
    if ((name != nullptr && !ToWide(name, wideName)) || (service != nullptr && !ToWide(service, wideService))) {
        return ResolveAsAnsi(name, service, hints, address, addressLength);
    }
    ADDRINFOW wideHints;
    std::memset(&wideHints, 0, sizeof(wideHints));
    if (hints != nullptr) {
        wideHints.ai_flags = hints->ai_flags;
        wideHints.ai_family = hints->ai_family;
        wideHints.ai_socktype = hints->ai_socktype;
        wideHints.ai_protocol = hints->ai_protocol;
    }
    ADDRINFOW* found = nullptr;
    int status = GetAddrInfoW(name != nullptr ? wideName.c_str() : nullptr,
                              service != nullptr ? wideService.c_str() : nullptr, hints != nullptr ? &wideHints : nullptr,
                              &found);
    if (status != 0) {
        // Winsock's number, also where the resolver gave it only as the result.
        WSASetLastError(status);
        return status;
    }
    CopyFirstAddress(found, address, addressLength);
    FreeAddrInfoW(found);
    return 0;
}
