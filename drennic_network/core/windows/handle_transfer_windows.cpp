// The steps of core/handle_transfer.h on Windows: TransmitFile from a file
// on disk while the socket blocks, which sends from the file
// cache without a copy through the program; one reused buffer otherwise
// (pipes, consoles, a socket under a time limit, which TransmitFile would
// wait on past the limit), and always for a receive.

#include "drennic_network/core/handle_transfer.h"

#include "drennic_network/core/platform_socket.h"
#include "drennic_network/core/socket_ops.h"
#include "drennic_network/core/winsock_failure.h"

#include <mswsock.h>
#include <windows.h>

#include <algorithm>
#include <vector>

namespace drennic {

namespace {

constexpr long long bufferStep = 1 << 20;
// What one blocking send or TransmitFile call hands the system: about what
// the socket's buffer holds (TransmitFile could take 2^31 - 2 bytes), since
// under Wine a blocking send far beyond it that is pending when the peer
// resets the connection never returns, where a piece this size fails as it
// should.
constexpr long long sendPiece = 256 << 10;

enum class Way { Unknown, Transmit, Buffered };

bool IsDiskFile(HANDLE handle) {
    return GetFileType(handle) == FILE_TYPE_DISK;
}

bool Position(HANDLE handle, long long& position) {
    LARGE_INTEGER none{};
    LARGE_INTEGER now{};
    if (!SetFilePointerEx(handle, none, &now, FILE_CURRENT)) {
        return false;
    }
    position = now.QuadPart;
    return true;
}

// Whether this is Wine, whose ntdll names its version. Wine's TransmitFile
// never returns once the peer resets the connection in the middle of the
// file (a peer that closes without reading), so there the buffered way
// serves, as its pieces fail as they should.
bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// TransmitFile as the socket's provider gives it (WSAIoctl), so that no
// program that links the layer needs mswsock too; null when it has none,
// and under Wine (above).
LPFN_TRANSMITFILE TransmitFileOf(SOCKET s) {
    static const bool underWine = UnderWine();
    if (underWine) {
        return nullptr;
    }
    GUID id = WSAID_TRANSMITFILE;
    LPFN_TRANSMITFILE function = nullptr;
    DWORD length = 0;
    if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof(id), &function, sizeof(function), &length, nullptr,
                 nullptr)
        != 0) {
        return nullptr;
    }
    return function;
}

} // namespace

struct HandleTransfer::State {
    Way sendWay = Way::Unknown;
    LPFN_TRANSMITFILE transmit = nullptr;
    int handleError = 0;
    std::vector<char> buffer;
    std::size_t pendingStart = 0;
    std::size_t pendingEnd = 0;

    char* Buffer() {
        if (buffer.empty()) {
            buffer.resize(static_cast<std::size_t>(bufferStep));
        }
        return buffer.data();
    }

    long long HandleFailed(int& error) {
        handleError = static_cast<int>(GetLastError());
        error = 0;
        return SOCKET_ERROR;
    }

    long long SendPending(SOCKET s, int& error) {
        int length = static_cast<int>(std::min(static_cast<long long>(pendingEnd - pendingStart), sendPiece));
        int sent = socket_ops::Send(s, buffer.data() + pendingStart, length, 0, error);
        if (sent == SOCKET_ERROR) {
            return SOCKET_ERROR;
        }
        pendingStart += static_cast<std::size_t>(sent);
        return sent;
    }

    long long SendBuffered(SOCKET s, HANDLE source, long long most, int& error) {
        if (pendingStart == pendingEnd) {
            DWORD got = 0;
            if (!ReadFile(source, Buffer(), static_cast<DWORD>(std::min(most, bufferStep)), &got, nullptr)) {
                DWORD readError = GetLastError();
                // A pipe whose writer has closed has ended.
                if (readError == ERROR_BROKEN_PIPE || readError == ERROR_HANDLE_EOF) {
                    return 0;
                }
                return HandleFailed(error);
            }
            if (got == 0) {
                return 0;
            }
            pendingStart = 0;
            pendingEnd = got;
        }
        return SendPending(s, error);
    }

    long long Transmit(SOCKET s, HANDLE source, long long most, int& error) {
        long long position = 0;
        LARGE_INTEGER size{};
        if (!Position(source, position) || !GetFileSizeEx(source, &size)) {
            return HandleFailed(error);
        }
        long long count = std::min(std::min(size.QuadPart - position, most), sendPiece);
        if (count <= 0) {
            return 0;
        }
        // Without an OVERLAPPED, TransmitFile starts at the file's position
        // and waits until every byte is sent.
        if (!transmit(s, source, static_cast<DWORD>(count), 0, nullptr, nullptr, 0)) {
            return socket_ops::Fail(WSAGetLastError(), error);
        }
        // Left after the bytes sent, wherever TransmitFile left it.
        LARGE_INTEGER after{};
        after.QuadPart = position + count;
        if (!SetFilePointerEx(source, after, nullptr, FILE_BEGIN)) {
            return HandleFailed(error);
        }
        return count;
    }
};

HandleTransfer::HandleTransfer() : state(new State) {}

HandleTransfer::~HandleTransfer() = default;

int HandleTransfer::HandleError() const noexcept {
    return state->handleError;
}

long long HandleTransfer::SendStep(SOCKET s, NativeHandle source, long long most, bool socketBlocks, int& error) {
    State& self = *state;
    self.handleError = 0;
    error = 0;
    if (most <= 0) {
        return 0;
    }
    if (self.pendingStart != self.pendingEnd) {
        return self.SendPending(s, error);
    }
    if (self.sendWay == Way::Unknown) {
        self.transmit = socketBlocks && IsDiskFile(source) ? TransmitFileOf(s) : nullptr;
        self.sendWay = self.transmit != nullptr ? Way::Transmit : Way::Buffered;
    }
    if (self.sendWay == Way::Transmit) {
        return self.Transmit(s, source, most, error);
    }
    return self.SendBuffered(s, source, most, error);
}

long long HandleTransfer::ReceiveStep(SOCKET s, NativeHandle target, long long most, int& error) {
    State& self = *state;
    self.handleError = 0;
    error = 0;
    if (most <= 0) {
        return 0;
    }
    int got = socket_ops::Receive(s, self.Buffer(), static_cast<int>(std::min(most, bufferStep)), 0, error);
    if (got <= 0) {
        return got;
    }
    const char* next = self.buffer.data();
    DWORD left = static_cast<DWORD>(got);
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(target, next, left, &written, nullptr)) {
            return self.HandleFailed(error);
        }
        next += written;
        left -= written;
    }
    return got;
}

long long HandleTransfer::LengthToEnd(NativeHandle source) {
    long long position = 0;
    LARGE_INTEGER size{};
    if (!IsDiskFile(source) || !Position(source, position) || !GetFileSizeEx(source, &size)) {
        return -1;
    }
    return size.QuadPart > position ? size.QuadPart - position : 0;
}

} // namespace drennic
