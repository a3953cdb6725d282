#include "test_console/concurrent_server.h"

#include <system_error>
#include <utility>

ConcurrentServer::ConcurrentServer(TCPServer& server, int limit, ServedMessages& messages)
    : server(server), limit(limit > 0 ? limit : 1), messages(messages) {}

ConcurrentServer::~ConcurrentServer() {
    JoinAll();
}

bool ConcurrentServer::Serve() {
    if (!server.Listen()) {
        return false;
    }
    for (;;) {
        WaitForRoom();
        JoinDone();
        TCPConnection connection;
        if (!server.Accept(connection)) {
            if (server.AcceptFailedOnOneClient()) {
                continue;
            }
            break;
        }
        ++taken;
        if (messages.OutputFailed()) {
            // Its client is reset: nothing more can reach standard output.
            messages.Refused(taken, "standard output takes no more messages");
            break;
        }
        // The server's observer heard of the connection; its steps from
        // now on are its thread's, and none is shown.
        connection.SetObserver(nullptr);
        StartWorker(std::move(connection), taken);
    }
    // No client is taken any more: the waiting ones are refused.
    server.Close();
    JoinAll();
    return true;
}

void ConcurrentServer::WaitForRoom() {
    std::unique_lock<std::mutex> lock(servingMutex);
    oneDone.wait(lock, [this] { return serving < limit; });
}

void ConcurrentServer::StartWorker(TCPConnection connection, long long number) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard<std::mutex> lock(servingMutex);
        ++serving;
    }
    try {
        std::thread thread([this, done, number, client = std::move(connection)]() mutable {
            messages.Take(client, number);
            {
                std::lock_guard<std::mutex> lock(servingMutex);
                --serving;
                *done = true;
            }
            oneDone.notify_one();
        });
        workers.push_back(Worker{std::move(thread), done});
    } catch (const std::system_error&) {
        // The lambda, and the connection in it, are gone: its client is reset.
        {
            std::lock_guard<std::mutex> lock(servingMutex);
            --serving;
        }
        messages.Refused(number, "no thread could serve it");
    }
}

void ConcurrentServer::JoinDone() {
    for (auto worker = workers.begin(); worker != workers.end();) {
        if (*worker->done) {
            worker->thread.join();
            worker = workers.erase(worker);
        } else {
            ++worker;
        }
    }
}

void ConcurrentServer::JoinAll() {
    for (Worker& worker : workers) {
        if (worker.thread.joinable()) {
            worker.thread.join();
        }
    }
    workers.clear();
}
