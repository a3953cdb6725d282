#pragma once

#include "drennic_network/provider/drennic_network_provider.h"
#include "support/report_collector.h"

#include <gtest/gtest.h>

#include <functional>

// A sender and a receiver of the test's own, both in the whole-message mode
// under a time limit, and a free TCP port for them: the global provider keeps
// its default mode. Their report lines, from either side's thread, are
// collected in `reports`.
class WholeMessagePair : public ::testing::Test {
public:
    // Bounds every wait of a test, so that a fault fails it instead of
    // hanging it.
    static constexpr int timeLimit = 10000;

protected:
    void SetUp() override;
    void TearDown() override;

    // Calls `send` again while the receiver does not yet listen, dropping the
    // refusals' reports: the first result that is not ConnectFailed.
    int WhenListening(const std::function<int()>& send);

    DrennicNetworkProvider sender;
    DrennicNetworkProvider receiver;
    ReportCollector reports;
    int port = 0;
};
