// One complete one-shot transfer per iteration, on loopback, both sides in one
// process: through the network provider, and as the same socket calls made
// straight on the system (the floor). Both use the same ports, threads and
// hand-over, so their ratio is what the layer adds.

#include "drennic_network/core/network_result.h"
#include "drennic_network/provider/drennic_network_provider.h"
#include "support/receiving_thread.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<long> failedTransfers{0};
std::atomic<long> completedTransfers{0};

void CountFailure(benchmark::State& state, const char* what) {
    ++failedTransfers;
    state.SkipWithError(what);
}

// Processor time of the whole process (the sending and the receiving
// thread), user and system, in microseconds.
double ProcessCpuMicroseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto micro = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    return micro(usage.ru_utime) + micro(usage.ru_stime);
}

// Reports the processor time per transfer, both threads together, next to
// the wall time that the benchmark measures.
class CpuPerTransfer {
public:
    explicit CpuPerTransfer(benchmark::State& state) : state(state), start(ProcessCpuMicroseconds()) {}
    ~CpuPerTransfer() {
        state.counters["cpu_us"] = benchmark::Counter(ProcessCpuMicroseconds() - start,
                                                      benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& state;
    double start;
};

// Ports that consecutive transfers rotate over, so that no port piles up
// TIME_WAIT entries. They lie outside the range the kernel hands out, so no
// other program's connect or bind(0) takes one between two transfers, and
// each is claimed the way the test harness claims its ports (a file named
// for it in <tmp>/drennic-test-ports), so no test program picks one while
// the benchmark runs beside the tests.
class PortRange {
public:
    explicit PortRange(int count) {
        int low = 32768;
        int high = 60999;
        if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
            if (std::fscanf(range, "%d %d", &low, &high) != 2) {
                low = 32768;
                high = 60999;
            }
            std::fclose(range);
        }
        const char* tmp = std::getenv("TMPDIR");
        claims = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/drennic-test-ports";
        ::mkdir(claims.c_str(), 0777);
        std::vector<int> candidates;
        for (int port = 10000; port < 65536; ++port) {
            if (port < low || port > high) {
                candidates.push_back(port);
            }
        }
        std::mt19937 chooser(std::random_device{}());
        std::shuffle(candidates.begin(), candidates.end(), chooser);
        for (int port : candidates) {
            if (static_cast<int>(ports.size()) == count) {
                break;
            }
            if (Unused(port, SOCK_STREAM) && Unused(port, SOCK_DGRAM) && Claim(port)) {
                ports.push_back(port);
            }
        }
        if (static_cast<int>(ports.size()) < count) {
            std::fprintf(stderr, "found only %zu free, unclaimed ports outside %d-%d\n", ports.size(), low, high);
            std::exit(1);
        }
    }

    ~PortRange() {
        for (int port : ports) {
            ::unlink(ClaimPath(port).c_str());
        }
    }

    int Next() { return ports[next++ % ports.size()]; }

private:
    static bool Unused(int port, int type) {
        int probe = ::socket(AF_INET, type, 0);
        if (probe < 0) {
            return false;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        bool unused = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(probe);
        return unused;
    }

    std::string ClaimPath(int port) const { return claims + "/" + std::to_string(port); }

    // A claim younger than any test run is another program's; an older one
    // is left over and taken over by renaming a fresh claim onto it, as the
    // harness does.
    bool Claim(int port) const {
        const std::string path = ClaimPath(port);
        int claim = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
        if (claim >= 0) {
            ::close(claim);
            return true;
        }
        if (!Stale(path)) {
            return false;
        }
        const std::string fresh = path + "." + std::to_string(::getpid());
        claim = ::open(fresh.c_str(), O_CREAT | O_WRONLY, 0666);
        if (claim < 0) {
            return false;
        }
        ::close(claim);
        if (!Stale(path)) {
            ::unlink(fresh.c_str());
            return false;
        }
        return ::rename(fresh.c_str(), path.c_str()) == 0;
    }

    static bool Stale(const std::string& path) {
        constexpr long claimSeconds = 900;
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 && std::time(nullptr) - status.st_mtime >= claimSeconds;
    }

    std::string claims;
    std::vector<int> ports;
    std::size_t next = 0;
};

PortRange& Ports() {
    static PortRange range(64);
    return range;
}

const std::initializer_list<long> acceptWaits = {SYS_accept, SYS_accept4};
const std::initializer_list<long> receiveWaits = {SYS_recvfrom, SYS_recvmsg};

sockaddr_in AnyAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    return address;
}

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address = AnyAddress(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The floor: the calls a one-shot TCP receive needs, and nothing else.
bool RawTcpReceive(int port, char* buffer, int length) {
    int listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int enable = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof(enable));
    sockaddr_in address = AnyAddress(port);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(listener, SOMAXCONN) != 0) {
        ::close(listener);
        return false;
    }
    int connection = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    bool received = connection >= 0 && ::recv(connection, buffer, static_cast<std::size_t>(length), 0) > 0;
    if (connection >= 0) {
        ::close(connection);
    }
    return received;
}

bool RawTcpSend(int port, const char* data, int length) {
    int client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = LoopbackAddress(port);
    bool sent = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    for (int offset = 0; sent && offset < length;) {
        ssize_t count = ::send(client, data + offset, static_cast<std::size_t>(length - offset), MSG_NOSIGNAL);
        sent = count >= 0;
        offset += sent ? static_cast<int>(count) : 0;
    }
    if (sent) {
        ::shutdown(client, SHUT_WR);
    }
    ::close(client);
    return sent;
}

bool RawUdpReceive(int port, char* buffer, int length) {
    int receiver = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address = AnyAddress(port);
    bool received = ::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
                    && ::recvfrom(receiver, buffer, static_cast<std::size_t>(length), 0, nullptr, nullptr) >= 0;
    ::close(receiver);
    return received;
}

bool RawUdpSend(int port, const char* data, int length) {
    int sender = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address = LoopbackAddress(port);
    bool sent = ::sendto(sender, data, static_cast<std::size_t>(length), 0, reinterpret_cast<sockaddr*>(&address),
                         sizeof(address))
                == length;
    ::close(sender);
    return sent;
}

// The console's transfer: the four bytes of the integer 20 into 1024 bytes.
template <typename Receive, typename Send>
void RunMessageTransfers(benchmark::State& state, bool isUdp, Receive receive, Send send) {
    ReceivingThread receiving;
    if (!receiving.CanWatch()) {
        std::perror("reading the receiving thread's system call");
        std::exit(1);
    }
    char buffer[1024];
    std::int32_t payload = 20;
    CpuPerTransfer cpu(state);
    for (auto _ : state) {
        int port = Ports().Next();
        std::atomic<bool> received{false};
        receiving.Start([&] { received = receive(port, buffer, static_cast<int>(sizeof(buffer))); });
        if (!receiving.WaitUntilBlockedIn(isUdp ? receiveWaits : acceptWaits)) {
            CountFailure(state, "the receiving side never started to wait");
            std::exit(1);
        }
        bool sent = send(port, reinterpret_cast<char*>(&payload), static_cast<int>(sizeof(payload)));
        receiving.WaitUntilDone();
        if (!sent || !received || std::memcmp(buffer, &payload, sizeof(payload)) != 0) {
            CountFailure(state, "a transfer failed");
            break;
        }
        ++completedTransfers;
    }
}

void BM_ProviderTcp(benchmark::State& state) {
    RunMessageTransfers(
        state, false,
        [](int port, char* buffer, int length) {
            return networkProvider.Receive(port, buffer, length, false) == ReceiveSucceeded;
        },
        [](int port, char* data, int length) {
            return networkProvider.Send("127.0.0.1", port, data, length, false) == SendSucceeded;
        });
}

void BM_RawTcp(benchmark::State& state) {
    RunMessageTransfers(state, false, RawTcpReceive,
                        [](int port, char* data, int length) { return RawTcpSend(port, data, length); });
}

void BM_ProviderUdp(benchmark::State& state) {
    RunMessageTransfers(
        state, true,
        [](int port, char* buffer, int length) {
            return networkProvider.Receive(port, buffer, length, true) == ReceiveSucceeded;
        },
        [](int port, char* data, int length) {
            return networkProvider.Send("127.0.0.1", port, data, length, true) == SendSucceeded;
        });
}

void BM_RawUdp(benchmark::State& state) {
    RunMessageTransfers(state, true, RawUdpReceive,
                        [](int port, char* data, int length) { return RawUdpSend(port, data, length); });
}

// The floor of a whole-message transfer: the receiver reads until the
// sender's end or a full buffer, the sender sends the block, ends its side
// and waits for the receiver's end.
long RawTcpReceiveWhole(int port, char* buffer, int length) {
    int listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int enable = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof(enable));
    sockaddr_in address = AnyAddress(port);
    long received = 0;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::listen(listener, SOMAXCONN) == 0) {
        int connection = ::accept(listener, nullptr, nullptr);
        for (ssize_t count = 1; connection >= 0 && count > 0 && received <= length;) {
            // The last read, into a full buffer, only sees the end.
            char end = 0;
            count = received < length
                        ? ::recv(connection, buffer + received, static_cast<std::size_t>(length - received), 0)
                        : ::recv(connection, &end, 1, 0);
            received += count > 0 ? count : 0;
        }
        ::close(connection);
    }
    ::close(listener);
    return received;
}

bool RawTcpSendWhole(int port, const char* data, int length) {
    int client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = LoopbackAddress(port);
    bool sent = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    for (int offset = 0; sent && offset < length;) {
        ssize_t count = ::send(client, data + offset, static_cast<std::size_t>(length - offset), MSG_NOSIGNAL);
        sent = count >= 0;
        offset += sent ? static_cast<int>(count) : 0;
    }
    if (sent) {
        ::shutdown(client, SHUT_WR);
        char dropped[4096];
        ssize_t count = 0;
        while ((count = ::recv(client, dropped, sizeof(dropped), 0)) > 0) {
        }
        sent = count == 0;
    }
    ::close(client);
    return sent;
}

// The provider in the whole-message mode; the global one keeps the default.
DrennicNetworkProvider& WholeMessageProvider() {
    static DrennicNetworkProvider provider;
    return provider;
}

// One whole block from a sender to a receiver with a buffer of its size,
// both sides through the provider's whole-message mode or both raw.
template <typename Receive, typename Send> void RunBlockTransfers(benchmark::State& state, Receive receive, Send send) {
    const int size = static_cast<int>(state.range(0));
    std::vector<char> block(static_cast<std::size_t>(size), 'x');
    std::vector<char> buffer(static_cast<std::size_t>(size));
    ReceivingThread receiving;
    if (!receiving.CanWatch()) {
        std::perror("reading the receiving thread's system call");
        std::exit(1);
    }
    CpuPerTransfer cpu(state);
    for (auto _ : state) {
        int port = Ports().Next();
        long received = 0;
        receiving.Start([&] { received = receive(port, buffer.data(), size); });
        if (!receiving.WaitUntilBlockedIn(acceptWaits)) {
            CountFailure(state, "the receiving side never started to wait");
            std::exit(1);
        }
        bool sent = send(port, block.data(), size);
        receiving.WaitUntilDone();
        if (!sent || received != size) {
            CountFailure(state, "a block transfer failed");
            break;
        }
        ++completedTransfers;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}

void BM_ProviderTcpBlock(benchmark::State& state) {
    RunBlockTransfers(
        state,
        [](int port, char* buffer, int length) {
            int received = 0;
            return WholeMessageProvider().Receive(port, buffer, length, false, received) == ReceiveSucceeded
                       ? static_cast<long>(received)
                       : -1L;
        },
        [](int port, char* data, int length) {
            return WholeMessageProvider().Send("127.0.0.1", port, data, length, false) == SendSucceeded;
        });
}

void BM_RawTcpBlock(benchmark::State& state) {
    RunBlockTransfers(state, RawTcpReceiveWhole, RawTcpSendWhole);
}

} // namespace

BENCHMARK(BM_ProviderTcp)->UseRealTime();
BENCHMARK(BM_RawTcp)->UseRealTime();
BENCHMARK(BM_ProviderUdp)->UseRealTime();
BENCHMARK(BM_RawUdp)->UseRealTime();
// The block sweep, whole messages: 1 KiB to 256 MiB in steps of four.
BENCHMARK(BM_ProviderTcpBlock)->UseRealTime()->RangeMultiplier(4)->Range(1 << 10, 256 << 20);
BENCHMARK(BM_RawTcpBlock)->UseRealTime()->RangeMultiplier(4)->Range(1 << 10, 256 << 20);

int main(int argc, char** argv) {
    networkProvider.Initialize();
    WholeMessageProvider().SetWholeMessage(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    networkProvider.Shutdown();
    // For counting system calls per transfer (bench/run).
    std::fprintf(stderr, "completed transfers: %ld, failed: %ld\n", completedTransfers.load(), failedTransfers.load());
    return failedTransfers == 0 ? 0 : 1;
}
