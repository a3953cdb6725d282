// Sequential provider transfers on loopback, 10,000 over TCP and 10,000 over
// UDP, the receiving side on a second thread: every message arrives whole
// with nothing else in the buffer touched, nothing is reported, no descriptor
// is left open, and resident memory stays flat.
//
// DRENNIC_SOAK_TRANSFERS sets the count per transport (10000 by default).

#include "drennic_network/core/network_result.h"
#include "drennic_network/provider/drennic_network_provider.h"
#include "support/loopback_peer.h"
#include "support/output_capture.h"
#include "support/platform_probe.h"
#include "support/receiving_thread.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define DRENNIC_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRENNIC_UNDER_ASAN 1
#endif
#endif

namespace {

constexpr auto stateTimeout = std::chrono::seconds(10);
constexpr int bufferLength = 1024;
constexpr int guardLength = 16;
constexpr unsigned char untouched = 0xA5;
constexpr long residentGrowthLimit = 1024; // KiB, after the warm-up
constexpr int warmUpTransfers = 500;

int TransferCount() {
    const char* text = std::getenv("DRENNIC_SOAK_TRANSFERS");
    return text != nullptr && *text != '\0' ? std::atoi(text) : 10000;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// Ports that were free at the start; consecutive transfers rotate over them,
// so that no one port piles up connections in TIME_WAIT.
std::vector<int> ReservePorts(int socketType, int count) {
    std::vector<RawSocket> holders;
    std::vector<int> ports;
    for (int i = 0; i < count; ++i) {
        RawSocket holder(socket(AF_INET, socketType, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        if (!holder.IsValid()
            || bind(holder.Get(), reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof(address)))
                   != 0) {
            return {};
        }
        ports.push_back(LocalPort(holder.Get()));
        holders.push_back(std::move(holder));
    }
    return ports;
}

// Whether a socket of another program holds the port: the tests of a build
// run side by side, and one of them may take a port of the rotation while
// it is free. A socket of this process holding it is a leak, not that.
bool HeldByAnotherProgram(int port, bool isUdp) {
    std::set<std::string> ours;
    if (DIR* descriptors = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(descriptors)) {
            char target[64] = {};
            std::string link = std::string("/proc/self/fd/") + entry->d_name;
            if (readlink(link.c_str(), target, sizeof(target) - 1) > 0) {
                ours.insert(target);
            }
        }
        closedir(descriptors);
    }
    char suffix[8];
    std::snprintf(suffix, sizeof(suffix), ":%04X", static_cast<unsigned>(port));
    static const char* const datagramTables[] = {"/proc/net/udp", "/proc/net/udp6"};
    static const char* const streamTables[] = {"/proc/net/tcp", "/proc/net/tcp6"};
    for (const char* table : isUdp ? datagramTables : streamTables) {
        std::ifstream entries(table);
        std::string line;
        std::getline(entries, line);
        while (std::getline(entries, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            bool onPort = local.size() >= 5 && local.compare(local.size() - 5, 5, suffix) == 0;
            // Inode 0 is a connection in TIME_WAIT, which a bind here may share.
            if (onPort && inode != "0" && ours.count("socket:[" + inode + "]") == 0) {
                return true;
            }
        }
    }
    return false;
}

// Each transfer's message differs from the one before in length and bytes.
std::vector<char> Message(int index) {
    std::vector<char> message(static_cast<std::size_t>(1 + (index * 37) % bufferLength));
    for (std::size_t i = 0; i < message.size(); ++i) {
        message[i] = static_cast<char>((index * 131 + static_cast<int>(i) * 7) & 0xff);
    }
    return message;
}

// Frees a receiver that is still waiting, so that its thread can be joined.
void Release(int port, bool isUdp) {
    if (isUdp) {
        SendDatagram(port, "release");
    } else {
        ConnectWithRetry(port, std::chrono::seconds(1));
    }
}

void Soak(bool isUdp) {
    const int transfers = TransferCount();
    std::vector<int> ports = ReservePorts(isUdp ? SOCK_DGRAM : SOCK_STREAM, 64);
    ASSERT_EQ(ports.size(), 64u);

    const int descriptorsBefore = OpenDescriptorCount();
    ASSERT_GT(descriptorsBefore, 0);
    long residentAfterWarmUp = 0;
    long residentPeak = 0;
    std::string reports;
    int completed = 0;
    int replacedPorts = 0;
    const auto started = std::chrono::steady_clock::now();
    {
        ReceivingThread receiving(stateTimeout);
        ASSERT_TRUE(receiving.CanWatch()) << "cannot read the receiving thread's system call";
        // The capture holds descriptors of its own, so it comes first.
        OutputCapture output;
        const int descriptorsRunning = OpenDescriptorCount();
        std::vector<char> buffer(bufferLength + guardLength);

        for (int index = 0; index < transfers; ++index) {
            const int port = ports[static_cast<std::size_t>(index) % ports.size()];
            std::vector<char> message = Message(index);
            std::memset(buffer.data(), untouched, buffer.size());
            int received = -1;
            receiving.Start([&] { received = networkProvider.Receive(port, buffer.data(), bufferLength, isUdp); });

            bool waiting = isUdp ? receiving.WaitUntilBlockedIn({SYS_recvfrom, SYS_recvmsg})
                                 : receiving.WaitUntilBlockedIn({SYS_accept, SYS_accept4});
            int sent = -1;
            if (waiting) {
                sent = networkProvider.Send("127.0.0.1", port, message.data(), static_cast<int>(message.size()), isUdp);
            }
            if (!receiving.WaitUntilDone()) {
                Release(port, isUdp);
                ASSERT_TRUE(receiving.WaitUntilDone()) << "transfer " << index << ": the receiver never ended";
                FAIL() << "transfer " << index << ": the receiver waited after the send (send result " << sent << ")";
            }
            if (!waiting && HeldByAnotherProgram(port, isUdp) && replacedPorts < 16) {
                // Its bind was refused, and said so; the transfer goes again
                // on a fresh port.
                ASSERT_EQ(output.Text(), isUdp ? ReportLine(WSAEADDRINUSE, "UDPSocket::BindSocket")
                                               : ReportLine(WSAEADDRINUSE, "TCPSocket::BindSocket")
                                                     + ReportLine(WSAEINVAL, "TCPListener::Listen"));
                output.Clear();
                std::vector<int> fresh = ReservePorts(isUdp ? SOCK_DGRAM : SOCK_STREAM, 1);
                ASSERT_EQ(fresh.size(), 1u);
                ports[static_cast<std::size_t>(index) % ports.size()] = fresh[0];
                ++replacedPorts;
                --index;
                continue;
            }
            ASSERT_TRUE(waiting) << "transfer " << index << ": the receiver never started to wait";
            ASSERT_EQ(sent, SendSucceeded) << "transfer " << index;
            ASSERT_EQ(received, ReceiveSucceeded) << "transfer " << index;

            // The message, then the rest of the buffer as the transport
            // leaves it (zeroed over UDP, as it was over TCP), and nothing
            // written past the length given.
            ASSERT_EQ(std::memcmp(buffer.data(), message.data(), message.size()), 0) << "transfer " << index;
            for (std::size_t i = message.size(); i < buffer.size(); ++i) {
                unsigned char expected = isUdp && i < static_cast<std::size_t>(bufferLength) ? 0 : untouched;
                ASSERT_EQ(static_cast<unsigned char>(buffer[i]), expected) << "transfer " << index << ", byte " << i;
            }
            ++completed;

            if ((index + 1) % 1000 == 0) {
                ASSERT_EQ(OpenDescriptorCount(), descriptorsRunning) << "after " << index + 1 << " transfers";
            }
            if (index + 1 == warmUpTransfers) {
                residentAfterWarmUp = ResidentKiB();
            }
            if (index + 1 > warmUpTransfers) {
                residentPeak = std::max(residentPeak, ResidentKiB());
            }
        }
        reports = output.Text();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ(reports, "") << "a transfer printed a report";
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
    std::printf("soak %s: %d transfers in %.1f s, each delivered whole; descriptors %d before and %d after; "
                "resident %ld KiB after %d transfers, at most %ld KiB after that; %d ports taken meanwhile by "
                "other programs and replaced\n",
                isUdp ? "udp" : "tcp", completed, seconds, descriptorsBefore, OpenDescriptorCount(),
                residentAfterWarmUp, warmUpTransfers, residentPeak, replacedPorts);
#if defined(DRENNIC_UNDER_ASAN)
    // AddressSanitizer holds freed memory back in quarantine by design, so
    // resident memory grows here without a leak; its leak check at exit
    // covers what this would.
    std::printf("soak %s: resident memory not compared under AddressSanitizer\n", isUdp ? "udp" : "tcp");
#else
    if (transfers > warmUpTransfers) {
        EXPECT_LT(residentPeak - residentAfterWarmUp, residentGrowthLimit)
            << "resident memory grew from " << residentAfterWarmUp << " KiB to " << residentPeak << " KiB";
    }
#endif
}

TEST(Soak, SequentialTcpTransfers) {
    Soak(false);
}

TEST(Soak, SequentialUdpTransfers) {
    Soak(true);
}

} // namespace
