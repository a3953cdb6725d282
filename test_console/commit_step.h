#pragma once

#include "drennic_network/sockets/message_sink.h"

#include <functional>
#include <utility>

// A received message's last step (see MessageCommit) given as a function:
// writing its file to disk and naming it, or its last bytes to standard
// output. `committed` says whether the receive got as far as the step.
class CommitStep : public MessageCommit {
public:
    explicit CommitStep(std::function<bool()> step) : step(std::move(step)) {}

    bool Commit() override {
        committed = true;
        return step();
    }

    bool committed = false;

private:
    std::function<bool()> step;
};
