#pragma once

#if !defined(_WIN32)

#include "drennic_network/core/network_core.h"
#include "support/output_capture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// Lowers the descriptor limit to the lowest free descriptor while it lives,
// so that the next socket cannot be created.
class NoFreeDescriptor {
public:
    NoFreeDescriptor() {
        // The first report of a process may need a descriptor of its own (the
        // undefined-behaviour sanitizer checks the stream's type through a
        // pipe), so one is written, unseen, while descriptors are free.
        {
            OutputCapture unseen;
            NetworkCore::GetInstance()->ReportError("warm-up");
        }
        getrlimit(RLIMIT_NOFILE, &saved);
        int lowest = ::open("/dev/null", O_RDONLY);
        ::close(lowest);
        rlimit lowered = saved;
        lowered.rlim_cur = static_cast<rlim_t>(lowest);
        active = lowest >= 0 && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~NoFreeDescriptor() { setrlimit(RLIMIT_NOFILE, &saved); }
    bool Active() const { return active; }

private:
    rlimit saved;
    bool active = false;
};

#endif
