#include "support/winsock_api.h"
#include "drennic_network/core/linux/errno_translation.h"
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

// So do the resolver's failures, which the layer stores as Winsock's
// numbers. Each is one the C library decides by itself, with no name server
// asked: a test that needed one would fail on a machine with only loopback,
// whose resolver answers "try again" instead.
struct ResolverFailureCase {
    const char* name;
    const char* host;
    const char* service;
    int family;
    int socketType;
    int flags;
    const char* winsockName;
};

class TranslatedResolverFailure : public ::testing::TestWithParam<ResolverFailureCase> {};

TEST_P(TranslatedResolverFailure, IsNamed) {
    const ResolverFailureCase& c = GetParam();
    ADDRINFOA hints{};
    hints.ai_family = c.family;
    hints.ai_socktype = c.socketType;
    hints.ai_flags = c.flags;
    PADDRINFOA found = nullptr;
    ASSERT_NE(GetAddressInfo(c.host, c.service, &hints, &found), 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_STREQ(WinsockErrorName(WSAGetLastError()), c.winsockName);
}

INSTANTIATE_TEST_SUITE_P(Cases, TranslatedResolverFailure,
                         ::testing::Values(
                             // A name where only a numeric address is taken.
                             ResolverFailureCase{"NameInANumericOnlyLookup", "no-such-host.invalid", nullptr, AF_INET,
                                                 0, AI_NUMERICHOST, "WSAHOST_NOT_FOUND"},
                             ResolverFailureCase{"UnknownService", "127.0.0.1", "no-such-service", AF_INET, SOCK_STREAM,
                                                 AI_NUMERICHOST, "WSATYPE_NOT_FOUND"},
                             ResolverFailureCase{"UnknownFamily", "127.0.0.1", nullptr, 12345, 0, AI_NUMERICHOST,
                                                 "WSAEAFNOSUPPORT"},
                             ResolverFailureCase{"UnknownSocketType", "127.0.0.1", "80", AF_INET, 12345, AI_NUMERICHOST,
                                                 "WSAESOCKTNOSUPPORT"}),
                         [](const ::testing::TestParamInfo<ResolverFailureCase>& info) { return info.param.name; });

} // namespace
