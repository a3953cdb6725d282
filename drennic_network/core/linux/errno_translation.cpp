#include "drennic_network/core/linux/errno_translation.h"

#include "drennic_network/core/platform_socket.h"
#include "drennic_network/core/winsock_error_list.h"

#include <cerrno>

namespace drennic {

namespace {

struct Translation {
    int winsockNumber;
    // The errno values that read as it; 0 past the last.
    int errnos[2];
};

#define DRENNIC_ERRNO_LIST(...) __VA_ARGS__
#define DRENNIC_TRANSLATION(number, name, errnos, condition, meaning) {number, {DRENNIC_ERRNO_LIST errnos}},
constexpr Translation translations[] = {DRENNIC_WINSOCK_ERRORS(DRENNIC_TRANSLATION)};
#undef DRENNIC_TRANSLATION
#undef DRENNIC_ERRNO_LIST

// As a switch's cases would be, each errno is in the list once.
constexpr bool EachErrnoOnce() {
    for (const Translation& translation : translations) {
        for (int errorNumber : translation.errnos) {
            if (errorNumber == 0) {
                continue;
            }
            int seen = 0;
            for (const Translation& other : translations) {
                for (int otherNumber : other.errnos) {
                    seen += otherNumber == errorNumber ? 1 : 0;
                }
            }
            if (seen != 1) {
                return false;
            }
        }
    }
    return true;
}
static_assert(EachErrnoOnce(), "an errno translates to one Winsock number");

} // namespace

int WinsockNumberOfErrno(int errorNumber) noexcept {
    if (errorNumber == 0) {
        return 0;
    }
    for (const Translation& translation : translations) {
        for (int translated : translation.errnos) {
            if (translated == errorNumber) {
                return translation.winsockNumber;
            }
        }
    }
    return WSASYSCALLFAILURE;
}

} // namespace drennic
