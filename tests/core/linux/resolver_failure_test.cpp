// The system's resolver failing with EAI_SYSTEM, injected: this program's own
// getaddrinfo takes the place of the C library's for the layer. Whatever errno
// then holds, the layer's getaddrinfo must fail, and Connect must report it
// and return instead of reading a list that is not there.

#include "support/winsock_api.h"
#include "drennic_network/core/network_result.h"
#include "drennic_network/sockets/tcp_socket.h"
#include "support/output_capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

int errnoOfTheFailure = 0;

} // namespace

extern "C" int getaddrinfo(const char*, const char*, const struct addrinfo*, struct addrinfo** result) {
    *result = nullptr;
    errno = errnoOfTheFailure;
    return EAI_SYSTEM;
}

namespace {

struct SystemFailureCase {
    const char* name;
    int errorNumber;
    int winsockError;
};

class ResolverSystemFailure : public ::testing::TestWithParam<SystemFailureCase> {};

TEST_P(ResolverSystemFailure, IsAlwaysAFailureWithAWinsockNumber) {
    const SystemFailureCase& c = GetParam();
    errnoOfTheFailure = c.errorNumber;

    ADDRINFOA hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    PADDRINFOA result = nullptr;
    EXPECT_EQ(GetAddressInfo("127.0.0.1", "80", &hints, &result), c.winsockError);
    EXPECT_EQ(WSAGetLastError(), c.winsockError);
    EXPECT_EQ(result, nullptr);

    TCPSocket client(0);
    OutputCapture output;
    EXPECT_EQ(client.Connect("127.0.0.1", 80), ConnectFailed);
    EXPECT_EQ(output.Text(), ReportLine(c.winsockError, "TCPSocket::Connect - GetAddrResult"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ResolverSystemFailure,
                         ::testing::Values(
                             // No errno to tell what failed: a failure all the same.
                             SystemFailureCase{"NoErrno", 0, WSANO_RECOVERY},
                             SystemFailureCase{"OutOfMemory", ENOMEM, WSA_NOT_ENOUGH_MEMORY},
                             SystemFailureCase{"NoDescriptorLeft", EMFILE, WSAEMFILE}),
                         [](const ::testing::TestParamInfo<SystemFailureCase>& info) { return info.param.name; });

} // namespace
