// Runs one whole transfer between two programs, the way a user does it: a
// server copy first, then, once it waits for a connection, a client copy; it
// returns when both have ended.
//
//   run_pair [--report] console PATH_TO_TEST_CONSOLE
//   run_pair [--report] floor PATH_TO_CONSOLE_FLOOR
//   run_pair [--report] nc
//   run_pair --rounds N CONSOLE FLOOR
//   run_pair --block N FILE CONSOLE BLOCK_FLOOR
//
// With --report it prints each process's peak resident memory in KiB. With
// --rounds it runs N rounds, each a console pair, a floor pair and an OpenBSD
// netcat pair in a new random order, and prints one line per pair:
// "time MODE MICROSECONDS" for a timed pair, then "memory MODE SERVER_KIB
// CLIENT_KIB" for another pair of the same kind started for measuring.
// With --block it does the same for one big message, the bytes of FILE: the
// console (-f FILE into -l -b), the block floor, and netcat (nc -N with FILE
// as its input into nc -l).
//
// Timed pairs are started with posix_spawn (vfork), the cheapest start there
// is. Peak memory is not taken from wait4's ru_maxrss, which also counts what
// the process held before its exec (all of the runner's memory after a vfork,
// its written pages after a fork): the pairs for memory are started traced,
// and each process's own peak (VmHWM) is read when it stops at its exit.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

int FreePort() {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof(address);
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("finding a free port");
        std::exit(1);
    }
    ::close(probe);
    return ntohs(address.sin_port);
}

// Starts `argv` with `input` as its whole standard input (or, when
// `inputPath` is not empty, that file) and its output discarded.
pid_t Start(const std::vector<std::string>& argv, const std::string& input, bool forMemory,
            const std::string& inputPath = "") {
    int pipeEnds[2];
    if (inputPath.empty() ? ::pipe2(pipeEnds, O_CLOEXEC) != 0
                          : (pipeEnds[0] = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC)) < 0
                                || (pipeEnds[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0) {
        std::perror("standard input");
        std::exit(1);
    }
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    pid_t child = 0;
    if (forMemory) {
        child = ::fork();
        if (child == 0) {
            int discard = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (::dup2(pipeEnds[0], STDIN_FILENO) < 0 || discard < 0 || ::dup2(discard, STDOUT_FILENO) < 0
                || ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
                ::_exit(127);
            }
            ::execvp(arguments[0], arguments.data());
            ::_exit(127);
        }
        // Stopped after its exec; from there on it stops once more, at its exit.
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)
            || ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) != 0
            || ::ptrace(PTRACE_CONT, child, nullptr, nullptr) != 0) {
            std::perror("starting a traced process");
            std::exit(1);
        }
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ) != 0) {
            std::perror(arguments[0]);
            std::exit(1);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ::close(pipeEnds[0]);
    if (!input.empty() && ::write(pipeEnds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        std::perror("writing the answers");
    }
    ::close(pipeEnds[1]);
    return child;
}

// True once `pid` is blocked waiting for a connection; gives up after 10 s.
bool WaitUntilAccepting(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/syscall", static_cast<int>(pid));
    int file = ::open(path, O_RDONLY | O_CLOEXEC);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool accepting = false;
    while (file >= 0 && !accepting && std::chrono::steady_clock::now() < deadline) {
        char text[32] = {};
        if (::pread(file, text, sizeof(text) - 1, 0) <= 0) {
            break;
        }
        long number = std::strtol(text, nullptr, 10);
        accepting = number == SYS_accept || number == SYS_accept4;
        if (!accepting) {
            std::this_thread::yield();
        }
    }
    if (file >= 0) {
        ::close(file);
    }
    return accepting;
}

long PeakKilobytes(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/status", static_cast<int>(pid));
    FILE* status = std::fopen(path, "r");
    long peak = 0;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof(line), status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) {
            break;
        }
    }
    if (status != nullptr) {
        std::fclose(status);
    }
    return peak;
}

// Waits for `pid` to end. A traced process is read at its exit stop, and
// any other signal that stops it is passed on.
bool Finish(pid_t pid, bool traced, long& peakKilobytes) {
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) {
            return false;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        int passOn = 0;
        if (traced && status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            peakKilobytes = PeakKilobytes(pid);
        } else if (WIFSTOPPED(status)) {
            passOn = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(passOn)));
    }
}

struct PairResult {
    bool ok = false;
    long serverPeak = 0;
    long clientPeak = 0;
};

// One pair: `program` is the console or the floor (both take the console's
// answers), or empty for netcat.
PairResult RunPair(const std::string& program, bool forMemory) {
    std::string port = std::to_string(FreePort());
    PairResult result;
    pid_t server;
    if (!program.empty()) {
        server = Start({program}, "2\n" + port + "\n", forMemory);
    } else {
        server = Start({"nc", "-l", "127.0.0.1", port}, "", forMemory);
    }
    if (!WaitUntilAccepting(server)) {
        std::fprintf(stderr, "the server never waited for a connection\n");
        return result;
    }
    pid_t client = !program.empty() ? Start({program}, "1\n" + port + "\n", forMemory)
                                    : Start({"nc", "-N", "127.0.0.1", port}, std::string("\x14\0\0\0", 4), forMemory);
    bool clientDone = Finish(client, forMemory, result.clientPeak);
    bool serverDone = Finish(server, forMemory, result.serverPeak);
    result.ok = clientDone && serverDone;
    return result;
}

double Microseconds(const timespec& from, const timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) * 1e6 + static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e3;
}

// One pair for the message in `file`: the console, the block floor, or
// netcat for an empty `program`.
PairResult RunBlockPair(const std::string& mode, const std::string& program, const std::string& file,
                        const std::string& length, bool forMemory) {
    std::string port = std::to_string(FreePort());
    PairResult result;
    pid_t server;
    if (mode == "console") {
        server = Start({program, "-l", "-b", length, port}, "", forMemory);
    } else if (mode == "floor") {
        server = Start({program, "-l", port, length}, "", forMemory);
    } else {
        server = Start({"nc", "-l", "127.0.0.1", port}, "", forMemory);
    }
    if (!WaitUntilAccepting(server)) {
        std::fprintf(stderr, "the server never waited for a connection\n");
        return result;
    }
    pid_t client;
    if (mode == "console") {
        client = Start({program, "-f", file, "127.0.0.1", port}, "", forMemory);
    } else if (mode == "floor") {
        client = Start({program, file, port}, "", forMemory);
    } else {
        client = Start({"nc", "-N", "127.0.0.1", port}, "", forMemory, file);
    }
    bool clientDone = Finish(client, forMemory, result.clientPeak);
    bool serverDone = Finish(server, forMemory, result.serverPeak);
    result.ok = clientDone && serverDone;
    return result;
}

int RunBlockRounds(int rounds, const std::string& file, const std::string& console, const std::string& floor) {
    FILE* message = std::fopen(file.c_str(), "rb");
    if (message == nullptr || std::fseek(message, 0, SEEK_END) != 0) {
        std::perror(file.c_str());
        return 1;
    }
    std::string length = std::to_string(std::ftell(message));
    std::fclose(message);
    struct Mode {
        const char* name;
        std::string program;
    };
    std::vector<Mode> modes = {{"console", console}, {"floor", floor}, {"nc", ""}};
    std::mt19937 shuffle(std::random_device{}());
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(modes.begin(), modes.end(), shuffle);
        for (const Mode& mode : modes) {
            timespec started;
            timespec ended;
            ::clock_gettime(CLOCK_MONOTONIC, &started);
            PairResult timed = RunBlockPair(mode.name, mode.program, file, length, false);
            ::clock_gettime(CLOCK_MONOTONIC, &ended);
            PairResult measured = RunBlockPair(mode.name, mode.program, file, length, true);
            if (!timed.ok || !measured.ok) {
                std::fprintf(stderr, "a %s pair failed\n", mode.name);
                return 1;
            }
            std::printf("time %s %.1f\nmemory %s %ld %ld\n", mode.name, Microseconds(started, ended), mode.name,
                        measured.serverPeak, measured.clientPeak);
        }
    }
    return 0;
}

int RunRounds(int rounds, const std::string& console, const std::string& floor) {
    struct Mode {
        const char* name;
        std::string program;
    };
    std::vector<Mode> modes = {{"console", console}, {"floor", floor}, {"nc", ""}};
    std::mt19937 shuffle(std::random_device{}());
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(modes.begin(), modes.end(), shuffle);
        for (const Mode& mode : modes) {
            timespec started;
            timespec ended;
            ::clock_gettime(CLOCK_MONOTONIC, &started);
            PairResult timed = RunPair(mode.program, false);
            ::clock_gettime(CLOCK_MONOTONIC, &ended);
            PairResult measured = RunPair(mode.program, true);
            if (!timed.ok || !measured.ok) {
                std::fprintf(stderr, "a %s pair failed\n", mode.name);
                return 1;
            }
            std::printf("time %s %.1f\nmemory %s %ld %ld\n", mode.name, Microseconds(started, ended), mode.name,
                        measured.serverPeak, measured.clientPeak);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--rounds") == 0) {
        return RunRounds(std::atoi(argv[2]), argv[3], argv[4]);
    }
    if (argc == 6 && std::strcmp(argv[1], "--block") == 0) {
        return RunBlockRounds(std::atoi(argv[2]), argv[3], argv[4], argv[5]);
    }
    bool report = argc > 1 && std::strcmp(argv[1], "--report") == 0;
    if (report) {
        --argc;
        ++argv;
    }
    std::string mode = argc > 1 ? argv[1] : "";
    if (!(((mode == "console" || mode == "floor") && argc == 3) || (mode == "nc" && argc == 2))) {
        std::fprintf(stderr, "usage: run_pair [--report] console PATH | floor PATH | nc\n"
                             "       run_pair --rounds N CONSOLE FLOOR\n"
                             "       run_pair --block N FILE CONSOLE BLOCK_FLOOR\n");
        return 2;
    }
    PairResult result = RunPair(mode == "nc" ? "" : argv[2], report);
    if (report) {
        std::printf("peak resident memory: server %ld KiB, client %ld KiB\n", result.serverPeak, result.clientPeak);
    }
    return result.ok ? 0 : 1;
}
