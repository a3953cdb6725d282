#include "support/winsock_api.h"
#include "drennic_network/core/posix/errno_translation.h"
#include "drennic_network/core/winsock_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The layer turns each errno into a Winsock number at the failing call:
// whatever the system says, the number a report line prints has a name and a
// meaning.
TEST(TranslatedErrorNames, EverySystemErrorReadsAsANamedWinsockNumber) {
    for (int systemError = 1; systemError < 256; ++systemError) {
        int code = drennic::WinsockNumberOfErrno(systemError);
        EXPECT_NE(WinsockErrorName(code), nullptr) << "errno " << systemError << " reads as " << code;
    }
}

// So do the resolver's failures, which the layer stores as Winsock's numbers.
TEST(TranslatedErrorNames, TheResolversFailuresAreNamed) {
    ADDRINFOA hints{};
    hints.ai_family = AF_INET;
    PADDRINFOA found = nullptr;
    ASSERT_NE(GetAddressInfo("no-such-host.invalid", nullptr, &hints, &found), 0);
    EXPECT_STREQ(WinsockErrorName(WSAGetLastError()), "WSAHOST_NOT_FOUND");
}

} // namespace
