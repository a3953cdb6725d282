/*
 * Checks the lookups that turn a Winsock error number into a name, a one-line meaning and a
 * std::error_code. One test walks a set of numbers built by hand and asks for both texts, and
 * another compares names with the socket header's constants. The last two cover numbers with no
 * name and the error_code built on the same texts. The two helpers hold no state, so the tests can
 * run in any order.
 */
#include "drennic_network/core/winsock_errors.h"
#include "support/winsock_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <system_error>

namespace {

// Every number that the layer can print in a report line: Winsock's whole
// range, and the few below it that Winsock gives for memory and handles.
std::set<int> NumbersTheLayerCanPrint() {
    // The groups do not overlap: 10 here, 6 in the array, 37 from 10035 to 10071, then 3 and 9,
    // which makes 65 numbers. Both loops include their upper bound.
    std::set<int> numbers = {6, 8, 87, 995, 996, 997, 11001, 11002, 11003, 11004};
    const int defined[] = {10004, 10009, 10013, 10014, 10022, 10024};
    numbers.insert(std::begin(defined), std::end(defined));
    for (int code = 10035; code <= 10071; ++code) {
        numbers.insert(code);
    }
    for (int code : {10091, 10092, 10093}) {
        numbers.insert(code);
    }
    for (int code = 10101; code <= 10109; ++code) {
        numbers.insert(code);
    }
    return numbers;
}

// A meaning goes after a report line on a terminal: one line of printable
// ASCII, so it cannot split the line or drive the terminal.
void ExpectOneLineOfPlainText(const char* text, int code) {
    // A fatal failure returns from this helper alone, so strlen never gets a null pointer while
    // the caller's loop goes on to its next number.
    ASSERT_NE(text, nullptr) << code;
    EXPECT_GT(std::strlen(text), 10u) << code;
    for (const char* c = text; *c != '\0'; ++c) {
        // Both bounds are needed because char may be signed or not: byte 0xE9 is -23 and fails the
        // first, or 233 and fails the second. A newline (10) fails the first either way.
        EXPECT_TRUE(*c >= 0x20 && *c < 0x7f) << code << " has byte " << static_cast<int>(*c);
    }
}

TEST(WinsockErrors, EveryNumberTheLayerCanPrintHasANameAndAMeaning) {
    for (int code : NumbersTheLayerCanPrint()) {
        const char* name = WinsockErrorName(code);
        // Fatal, because building a std::string from null is undefined; the first number without a
        // name ends this test.
        ASSERT_NE(name, nullptr) << code;
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix. It stops at "WSA" since some names, such as WSAHOST_NOT_FOUND, have no E next.
        EXPECT_EQ(std::string(name).rfind("WSA", 0), 0u) << code;
        ExpectOneLineOfPlainText(WinsockErrorMeaning(code), code);
    }
}

// The names are checked against the constants of the build's own socket
// header: Winsock's on Windows, the layer's on Linux.
TEST(WinsockErrors, NamesMatchTheSocketHeadersConstants) {
// This has to be a macro: # keeps the argument's spelling, while the other use takes its value.
// EXPECT_STREQ reports a null name as a mismatch.
#define DRENNIC_EXPECT_NAME(constant) EXPECT_STREQ(WinsockErrorName(constant), #constant)
    DRENNIC_EXPECT_NAME(WSA_NOT_ENOUGH_MEMORY);
    DRENNIC_EXPECT_NAME(WSAEINTR);
    DRENNIC_EXPECT_NAME(WSAEBADF);
    DRENNIC_EXPECT_NAME(WSAEACCES);
    DRENNIC_EXPECT_NAME(WSAEFAULT);
    DRENNIC_EXPECT_NAME(WSAEINVAL);
    DRENNIC_EXPECT_NAME(WSAEMFILE);
    DRENNIC_EXPECT_NAME(WSAEWOULDBLOCK);
    DRENNIC_EXPECT_NAME(WSAEINPROGRESS);
    DRENNIC_EXPECT_NAME(WSAEALREADY);
    DRENNIC_EXPECT_NAME(WSAENOTSOCK);
    DRENNIC_EXPECT_NAME(WSAEDESTADDRREQ);
    DRENNIC_EXPECT_NAME(WSAEMSGSIZE);
    DRENNIC_EXPECT_NAME(WSAEPROTOTYPE);
    DRENNIC_EXPECT_NAME(WSAENOPROTOOPT);
    DRENNIC_EXPECT_NAME(WSAEPROTONOSUPPORT);
    DRENNIC_EXPECT_NAME(WSAESOCKTNOSUPPORT);
    DRENNIC_EXPECT_NAME(WSAEOPNOTSUPP);
    DRENNIC_EXPECT_NAME(WSAEPFNOSUPPORT);
    DRENNIC_EXPECT_NAME(WSAEAFNOSUPPORT);
    DRENNIC_EXPECT_NAME(WSAEADDRINUSE);
    DRENNIC_EXPECT_NAME(WSAEADDRNOTAVAIL);
    DRENNIC_EXPECT_NAME(WSAENETDOWN);
    DRENNIC_EXPECT_NAME(WSAENETUNREACH);
    DRENNIC_EXPECT_NAME(WSAENETRESET);
    DRENNIC_EXPECT_NAME(WSAECONNABORTED);
    DRENNIC_EXPECT_NAME(WSAECONNRESET);
    DRENNIC_EXPECT_NAME(WSAENOBUFS);
    DRENNIC_EXPECT_NAME(WSAEISCONN);
    DRENNIC_EXPECT_NAME(WSAENOTCONN);
    DRENNIC_EXPECT_NAME(WSAESHUTDOWN);
    DRENNIC_EXPECT_NAME(WSAETOOMANYREFS);
    DRENNIC_EXPECT_NAME(WSAETIMEDOUT);
    DRENNIC_EXPECT_NAME(WSAECONNREFUSED);
    DRENNIC_EXPECT_NAME(WSAELOOP);
    DRENNIC_EXPECT_NAME(WSAENAMETOOLONG);
    DRENNIC_EXPECT_NAME(WSAEHOSTDOWN);
    DRENNIC_EXPECT_NAME(WSAEHOSTUNREACH);
    DRENNIC_EXPECT_NAME(WSAENOTEMPTY);
    DRENNIC_EXPECT_NAME(WSAEPROCLIM);
    DRENNIC_EXPECT_NAME(WSAEUSERS);
    DRENNIC_EXPECT_NAME(WSAEDQUOT);
    DRENNIC_EXPECT_NAME(WSAESTALE);
    DRENNIC_EXPECT_NAME(WSAEREMOTE);
    DRENNIC_EXPECT_NAME(WSAVERNOTSUPPORTED);
    DRENNIC_EXPECT_NAME(WSANOTINITIALISED);
    DRENNIC_EXPECT_NAME(WSASYSCALLFAILURE);
    DRENNIC_EXPECT_NAME(WSATYPE_NOT_FOUND);
    DRENNIC_EXPECT_NAME(WSAHOST_NOT_FOUND);
    DRENNIC_EXPECT_NAME(WSATRY_AGAIN);
    DRENNIC_EXPECT_NAME(WSANO_RECOVERY);
    DRENNIC_EXPECT_NAME(WSANO_DATA);
#undef DRENNIC_EXPECT_NAME
}

TEST(WinsockErrors, ANumberWinsockDoesNotDefineHasNoNameButAMeaning) {
    // 10072, 10110 and 11005 each come just after a run of defined numbers, so a range that is one
    // too long shows up here.
    for (int code : {0, -1, 10000, 10072, 10110, 11005, 99999}) {
        EXPECT_EQ(WinsockErrorName(code), nullptr) << code;
        ExpectOneLineOfPlainText(WinsockErrorMeaning(code), code);
    }
}

TEST(WinsockErrors, AnErrorCodeCarriesTheNameAndMeaningAndComparesWithThePortableCondition) {
    std::error_code refused = MakeWinsockErrorCode(10061);
    EXPECT_STREQ(refused.category().name(), "winsock");
    // The message is the name, a colon and a space, then the meaning.
    EXPECT_EQ(refused.message(),
              "WSAECONNREFUSED: the host refused the connection: nothing listens on that port there, or a firewall "
              "rejected it");
    // std::errc converts to a portable error_condition, so equality rests on the category's
    // mapping and not on equal numbers.
    EXPECT_EQ(refused, std::errc::connection_refused);
    EXPECT_NE(refused, std::errc::timed_out);
    EXPECT_EQ(MakeWinsockErrorCode(10060), std::errc::timed_out);
    EXPECT_EQ(MakeWinsockErrorCode(10048), std::errc::address_in_use);
    // Without a portable counterpart a code stays in its own category.
    EXPECT_EQ(MakeWinsockErrorCode(11001).default_error_condition().category(), WinsockErrorCategory());
    // With no name to print, the number itself takes its place before the colon.
    EXPECT_EQ(MakeWinsockErrorCode(12345).message(),
              "Winsock error 12345: an error number that Winsock does not define");
}

} // namespace
