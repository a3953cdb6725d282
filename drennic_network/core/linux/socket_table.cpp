#include "drennic_network/core/linux/socket_table.h"

#include "drennic_network/core/linux/errno_translation.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <mutex>
#include <vector>

namespace drennic {

namespace {

std::mutex socketFlagsMutex;
std::vector<unsigned char> socketFlags;

// The descriptor's flags become (its flags & kept) | added.
void UpdateFlags(int descriptor, unsigned char kept, unsigned char added) {
    if (descriptor < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(socketFlagsMutex);
    std::size_t index = static_cast<std::size_t>(descriptor);
    if (index >= socketFlags.size()) {
        if (added == 0) {
            return;
        }
        socketFlags.resize(index + 1, 0);
    }
    socketFlags[index] = static_cast<unsigned char>((socketFlags[index] & kept) | added);
}

} // namespace

unsigned char FlagsOf(int descriptor) {
    std::lock_guard<std::mutex> lock(socketFlagsMutex);
    if (descriptor < 0 || static_cast<std::size_t>(descriptor) >= socketFlags.size()) {
        return 0;
    }
    return socketFlags[static_cast<std::size_t>(descriptor)];
}

void StartSocketFlags(int descriptor, unsigned char flags) {
    UpdateFlags(descriptor, 0, flags);
}

void AddSocketFlags(int descriptor, unsigned char flags) {
    UpdateFlags(descriptor, 0xff, flags);
}

void ForgetSocket(int descriptor) {
    UpdateFlags(descriptor, 0, 0);
}

void CloseEverySocket() {
    std::lock_guard<std::mutex> lock(socketFlagsMutex);
    for (std::size_t descriptor = 0; descriptor < socketFlags.size(); ++descriptor) {
        if ((socketFlags[descriptor] & TypeKnown) != 0) {
            ::close(static_cast<int>(descriptor));
        }
    }
    socketFlags.clear();
}

int SendFailureNumber(int descriptor, int errorNumber) {
    if (errorNumber == EPIPE && (FlagsOf(descriptor) & SendingShutDown) != 0) {
        return WSAESHUTDOWN;
    }
    return WinsockNumberOfErrno(errorNumber);
}

} // namespace drennic
