/*
 * Runs one job at a time on a worker thread and lets the owner see when that thread is blocked in
 * a given system call. For each transfer the owner calls Start, then WaitUntilBlockedIn, sends,
 * and calls WaitUntilDone. The mutex guards the job, its flags and the worker's id, and the
 * condition variable announces their changes. Start does not wait for an earlier job, so that one
 * must be done first.
 */
#pragma once

// Linux only: it reads a thread's current system call from /proc.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>

// The receiving side of each transfer, on a thread of its own. The sender
// goes once this thread is blocked in its wait (accept, or the receive of a
// datagram), read from the thread's current system call, never by sleeping.
class ReceivingThread {
public:
    explicit ReceivingThread(std::chrono::milliseconds stateTimeout = std::chrono::seconds(10))
        : stateTimeout(stateTimeout), worker([this] { Run(); }) {
        std::unique_lock<std::mutex> lock(mutex);
        // The path below needs the worker's thread id, which only the worker itself can supply.
        changed.wait(lock, [this] { return workerId != 0; });
        char path[64];
        std::snprintf(path, sizeof(path), "/proc/self/task/%ld/syscall", workerId);
        syscallFile = ::open(path, O_RDONLY | O_CLOEXEC);
    }

    ~ReceivingThread() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        // This waits for a running job to return, so a job that blocks for ever would hang here.
        worker.join();
        if (syscallFile >= 0) {
            ::close(syscallFile);
        }
    }

    bool CanWatch() const { return syscallFile >= 0; }

    void Start(std::function<void()> receive) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            job = std::move(receive);
            // Reset together with the new job, or WaitUntilDone could return on the previous job's
            // flag.
            jobDone = false;
        }
        changed.notify_all();
    }

    // False if the job ends first, or after a bounded time.
    bool WaitUntilBlockedIn(std::initializer_list<long> waits) {
        auto deadline = std::chrono::steady_clock::now() + stateTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (jobDone) {
                    return false;
                }
            }
            char text[32] = {};
            if (::pread(syscallFile, text, sizeof(text) - 1, 0) > 0) {
                // A blocked thread's line starts with the call's number, 45 for recvfrom on
                // x86-64. A running thread's line reads "running", which converts to 0, so 0 is no
                // usable number to wait for.
                long number = std::strtol(text, nullptr, 10);
                for (long wait : waits) {
                    if (number == wait) {
                        return true;
                    }
                }
            }
            std::this_thread::yield();
        }
        return false;
    }

    bool WaitUntilDone() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, stateTimeout, [this] { return jobDone; });
    }

private:
    void Run() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            workerId = static_cast<long>(::syscall(SYS_gettid));
        }
        changed.notify_all();
        for (;;) {
            std::function<void()> current;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return stopping || job; });
                // A job handed over before the stop still runs.
                if (stopping && !job) {
                    return;
                }
                current = std::move(job);
                // A moved-from function may still test as full, which would run the job again.
                job = nullptr;
            }
            // Called without the lock, which WaitUntilBlockedIn needs while the job blocks.
            current();
            {
                std::lock_guard<std::mutex> lock(mutex);
                jobDone = true;
            }
            changed.notify_all();
        }
    }

    std::chrono::milliseconds stateTimeout;
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> job;
    bool jobDone = false;
    bool stopping = false;
    long workerId = 0;
    int syscallFile = -1;
    // Declared last, so the members that Run uses exist before the thread starts.
    std::thread worker;
};
