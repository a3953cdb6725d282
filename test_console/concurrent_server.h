#pragma once

#include "drennic_network/sockets/tcp_server.h"
#include "test_console/served_messages.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// -k: a TCP server that serves its clients at once, each on a thread of its
// own, at most `limit` at a time; a client beyond the limit waits in the
// system's queue until one is done. Each wait of a client (-w) is its own,
// so a client that stalls is reset alone and a slow one holds up nobody.
// It ends once no new client came within the time limit (or at once after
// standard output failed), when every client taken has been served.
class ConcurrentServer {
public:
    // `server` is set up (its time limit, local address, observer) and not
    // yet listening.
    ConcurrentServer(TCPServer& server, int limit, ServedMessages& messages);
    ~ConcurrentServer();

    ConcurrentServer(const ConcurrentServer&) = delete;
    ConcurrentServer& operator=(const ConcurrentServer&) = delete;

    // Listens and serves until the end: false when it could not listen (the
    // layer's report line is out).
    bool Serve();
    // The number that the next client taken will have: 1 for the first.
    long long NextClient() const { return taken + 1; }

private:
    // One client's thread, and whether it is done (so that it can be joined
    // without a wait, and the list stays as short as the limit).
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void WaitForRoom();
    void StartWorker(TCPConnection connection, long long number);
    void JoinDone();
    void JoinAll();

    TCPServer& server;
    int limit;
    ServedMessages& messages;
    std::mutex servingMutex;
    std::condition_variable oneDone;
    int serving = 0;
    long long taken = 0;
    std::vector<Worker> workers;
};
