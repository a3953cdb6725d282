// Runs one whole transfer between two programs, the way a user does it: a
// server copy first, then, once it waits for a connection, a client copy; it
// returns when both have ended. Timed over many runs with hyperfine, it
// compares the console pair with the same pair done by OpenBSD netcat:
//
//   run_pair console PATH_TO_TEST_CONSOLE
//   run_pair nc
//
// With --report it prints each process's peak resident memory in KiB.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Starts `argv` with `input` as its whole standard input and its output
// discarded. posix_spawn, so that starting costs the runner as little as it can.
pid_t Start(const std::vector<std::string>& argv, const std::string& input) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ) != 0) {
        std::perror(arguments[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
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

bool Finish(pid_t pid, long& peakKilobytes) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        return false;
    }
    peakKilobytes = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    bool report = argc > 1 && std::strcmp(argv[1], "--report") == 0;
    if (report) {
        --argc;
        ++argv;
    }
    std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "console" && argc == 3) || (mode == "nc" && argc == 2))) {
        std::fprintf(stderr, "usage: run_pair [--report] console PATH | nc\n");
        return 2;
    }

    std::string port = std::to_string(FreePort());
    pid_t server;
    pid_t client;
    if (mode == "console") {
        server = Start({argv[2]}, "2\n" + port + "\n");
        if (!WaitUntilAccepting(server)) {
            std::fprintf(stderr, "the server never waited for a connection\n");
            return 1;
        }
        client = Start({argv[2]}, "1\n" + port + "\n");
    } else {
        server = Start({"nc", "-l", "127.0.0.1", port}, "");
        if (!WaitUntilAccepting(server)) {
            std::fprintf(stderr, "the server never waited for a connection\n");
            return 1;
        }
        client = Start({"nc", "-N", "127.0.0.1", port}, std::string("\x14\0\0\0", 4));
    }

    long clientPeak = 0;
    long serverPeak = 0;
    bool clientDone = Finish(client, clientPeak);
    bool serverDone = Finish(server, serverPeak);
    if (report) {
        std::printf("peak resident memory: server %ld KiB, client %ld KiB\n", serverPeak, clientPeak);
    }
    return clientDone && serverDone ? 0 : 1;
}
