// getaddrinfo with Winsock's numbers for every failure, and names in UTF-8.
// Winsock's own resolver gives the numbers; Wine's passes some of the host
// resolver's codes through unchanged (-9, the C library's EAI_ADDRFAMILY, for
// "::1" asked for IPv4 addresses), which no Winsock program could read. Those
// are translated here as the Linux layer translates the same codes.
//
// getaddrinfo reads a name in the ANSI code page, where a letter outside it
// becomes '?'. A name with letters beyond ASCII is given in UTF-8 on every
// build, so here it is turned into its ASCII form (IdnToAscii, the form that
// GetAddrInfoW itself asks name servers for) before getaddrinfo sees it.

#include "drennic_network/core/resolver_codes.h"
#include "drennic_network/core/socket_ops.h"

#include <string>

namespace drennic {
namespace socket_ops {

namespace {

bool IsAscii(const char* text) {
    for (; *text != '\0'; ++text) {
        if (static_cast<unsigned char>(*text) >= 0x80) {
            return false;
        }
    }
    return true;
}

using IdnToAsciiCall = int(WINAPI*)(DWORD, LPCWSTR, int, LPWSTR, int);

// In kernel32 from Windows 8, in normaliz.dll before it; looked up when first
// needed, so that the layer still loads where neither has it.
IdnToAsciiCall FindIdnToAscii() {
    static const IdnToAsciiCall found = [] {
        FARPROC call = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IdnToAscii");
        if (call == nullptr) {
            HMODULE normaliz = LoadLibraryW(L"normaliz.dll");
            call = normaliz != nullptr ? GetProcAddress(normaliz, "IdnToAscii") : nullptr;
        }
        return reinterpret_cast<IdnToAsciiCall>(reinterpret_cast<void*>(call));
    }();
    return found;
}

// The ASCII form of a UTF-8 name; false for text that is not valid UTF-8 or
// not a name, which then goes to getaddrinfo as it is.
bool ToAsciiName(const char* name, std::string& ascii) {
    IdnToAsciiCall idnToAscii = FindIdnToAscii();
    int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (idnToAscii == nullptr || wideLength <= 0) {
        return false;
    }
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, &wide[0], wideLength);
    int asciiLength = idnToAscii(0, wide.c_str(), -1, nullptr, 0);
    if (asciiLength <= 0) {
        return false;
    }
    std::wstring converted(static_cast<std::size_t>(asciiLength), L'\0');
    if (idnToAscii(0, wide.c_str(), -1, &converted[0], asciiLength) <= 0) {
        return false;
    }
    ascii.clear();
    for (wchar_t c : converted) {
        if (c == L'\0') {
            break;
        }
        ascii += static_cast<char>(c);
    }
    return true;
}

} // namespace

int GetAddressInfo(const char* nodeName, const char* serviceName, const ADDRINFOA* hints, ADDRINFOA** result,
                   int& error) {
    std::string asciiName;
    if (nodeName != nullptr && !IsAscii(nodeName) && ToAsciiName(nodeName, asciiName)) {
        nodeName = asciiName.c_str();
    }
    int status = ::getaddrinfo(nodeName, serviceName, hints, result);
    if (status == 0) {
        error = 0;
        return 0;
    }
    error = status > 0 ? status : WinsockNumberOfResolverCode(status);
    ::WSASetLastError(error);
    return error;
}

void FreeAddressInfo(ADDRINFOA* info) {
    if (info != nullptr) {
        ::freeaddrinfo(info);
    }
}

} // namespace socket_ops
} // namespace drennic
