// A whole run of the layer, as the console makes it, checked once everything
// else of the process has ended. The run starts the library four times and
// cleans up once in main; at exit the network core's own clean-up and the
// network provider's destructor must each reach the library once more, and
// neither may land on a destroyed object. So exactly one start-up is left
// when the last object of the process is destroyed.
//
// The exit status is 0 when that holds, 1 when not.

#include "support/winsock_api.h"
#include "drennic_network/provider/drennic_network_provider.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int startups = 4;
constexpr int expectedLeft = startups - 3;

// Constructed before every other object of the program (the layer's own
// global objects included: it is linked into this program), so destroyed
// after all of them.
struct RunEndWatcher {
    ~RunEndWatcher() {
        int left = 0;
        while (left < 2 * startups && WSACleanup() == 0) {
            ++left;
        }
        if (left != expectedLeft) {
            std::fprintf(stderr, "start-ups left after the run: %d, expected %d\n", left, expectedLeft);
            std::_Exit(1);
        }
        std::printf("start-ups left after the run: %d\n", left);
        std::fflush(stdout);
    }
};

RunEndWatcher watcher __attribute__((init_priority(101)));

} // namespace

int main() {
    for (int i = 0; i < startups; ++i) {
        networkProvider.Initialize();
    }
    networkProvider.Shutdown();
    return 0;
}
