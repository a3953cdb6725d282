/*
 * Prepares two providers with equal settings and a free port, and repeats a send until the
 * receiver listens. GoogleTest calls TearDown even if the port assertion fails, so both providers
 * are shut down.
 */
#include "support/whole_message_pair.h"

#include "drennic_network/core/network_result.h"
#include "support/loopback_peer.h"

#include <chrono>
#include <thread>

void WholeMessagePair::SetUp() {
    for (DrennicNetworkProvider* provider : {&sender, &receiver}) {
        provider->Initialize();
        provider->SetWholeMessage(true);
        provider->SetTimeLimit(timeLimit);
    }
    port = FreePort(SOCK_STREAM);
    ASSERT_GT(port, 0);
}

void WholeMessagePair::TearDown() {
    sender.Shutdown();
    receiver.Shutdown();
}

int WholeMessagePair::WhenListening(const std::function<int()>& send) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int result = ConnectFailed;
    for (int attempt = 0; attempt < 10000 && std::chrono::steady_clock::now() < deadline; ++attempt) {
        result = send();
        if (result != ConnectFailed) {
            return result;
        }
        // Dropped before the next try, so `reports` keeps only what the final attempt and the
        // receiver wrote after it.
        reports.Clear();
        std::this_thread::yield();
    }
    ADD_FAILURE() << "the receiver never listened";
    return result;
}
