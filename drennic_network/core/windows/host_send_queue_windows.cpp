// The host's send queue of a socket under Wine, read from the host's table
// of connections through Wine's name for the host's file.

#include "drennic_network/core/windows/host_send_queue.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace drennic {
namespace socket_ops {

namespace {

// Big enough for a host with some hundred thousand connections; a table
// beyond it is not read.
constexpr std::size_t mostTableBytes = 32u << 20;

// `value` as `digits` upper-case hex digits, as the table writes them.
std::string Hex(std::uint32_t value, int digits) {
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4) {
        text[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[value & 0xf];
    }
    return text;
}

// The table's rows write each 32-bit word of an address as the host holds
// it (little-endian, as Windows does), in hex, and the port as a number.
std::string RowAddress(const sockaddr_storage& address) {
    std::string text;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        std::uint32_t word = 0;
        std::memcpy(&word, &v4.sin_addr, sizeof(word));
        return Hex(word, 8) + ":" + Hex(ntohs(v4.sin_port), 4);
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    std::uint32_t words[4] = {};
    std::memcpy(words, &v6.sin6_addr, sizeof(words));
    for (std::uint32_t word : words) {
        text += Hex(word, 8);
    }
    return text + ":" + Hex(ntohs(v6.sin6_port), 4);
}

// Wine's DOS name for a host file (null outside Wine), as wine_get_dos_file_name gives it.
std::wstring HostFileName(const char* hostPath) {
    using DosFileName = WCHAR*(CDECL*)(const char*);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto toDos = kernel != nullptr ? reinterpret_cast<DosFileName>(
                     reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")))
                                   : nullptr;
    if (toDos == nullptr) {
        return std::wstring();
    }
    WCHAR* name = toDos(hostPath);
    if (name == nullptr) {
        return std::wstring();
    }
    std::wstring result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

const std::wstring& TableName(int family) {
    static const std::wstring v4 = HostFileName("/proc/net/tcp");
    static const std::wstring v6 = HostFileName("/proc/net/tcp6");
    return family == AF_INET ? v4 : v6;
}

bool ReadTable(const std::wstring& name, std::string& table) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool read = true;
    char chunk[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof(chunk), &got, nullptr) || table.size() + got > mostTableBytes) {
            read = false;
            break;
        }
        if (got == 0) {
            break;
        }
        table.append(chunk, got);
    }
    CloseHandle(file);
    return read;
}

// The send queue of the row for `local` and `remote`, a connection of any
// state but the one that waits after its close.
bool QueueOfRow(const std::string& table, const std::string& local, const std::string& remote, long long& bytes) {
    std::size_t start = 0;
    while (start < table.size()) {
        std::size_t end = table.find('\n', start);
        if (end == std::string::npos) {
            end = table.size();
        }
        // "  sl: local remote state tx_queue:rx_queue ..."
        std::string fields[5];
        std::size_t at = start;
        for (std::string& field : fields) {
            while (at < end && table[at] == ' ') {
                ++at;
            }
            std::size_t fieldEnd = table.find(' ', at);
            fieldEnd = fieldEnd == std::string::npos || fieldEnd > end ? end : fieldEnd;
            field = table.substr(at, fieldEnd - at);
            at = fieldEnd;
        }
        const std::string timeWait = "06";
        if (fields[1] == local && fields[2] == remote && fields[3] != timeWait) {
            char* parsed = nullptr;
            unsigned long long queued = std::strtoull(fields[4].c_str(), &parsed, 16);
            if (parsed == fields[4].c_str() || *parsed != ':') {
                return false;
            }
            bytes = static_cast<long long>(queued);
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

bool HostUnacknowledgedBytes(SOCKET s, long long& bytes) {
    bytes = 0;
    sockaddr_storage local{};
    sockaddr_storage remote{};
    int localLength = sizeof(local);
    int remoteLength = sizeof(remote);
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &localLength) != 0
        || ::getpeername(s, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0
        || (local.ss_family != AF_INET && local.ss_family != AF_INET6)) {
        return false;
    }
    const std::wstring& name = TableName(local.ss_family);
    std::string table;
    return !name.empty() && ReadTable(name, table) && QueueOfRow(table, RowAddress(local), RowAddress(remote), bytes);
}

} // namespace socket_ops
} // namespace drennic
