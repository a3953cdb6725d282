#pragma once

namespace drennic {

// How a transfer step ended. The values travel as plain ints, and callers
// compare against the numbers, so they never change. The bind pair is the one
// whose failure comes first. Constants only: nothing here runs on a thread.
enum NetworkResult {
    ConnectSucceeded = 0,
    ConnectFailed = 1,
    SendSucceeded = 2,
    SendFailed = 3,
    ReceiveSucceeded = 4,
    ReceiveFailed = 5,
    Disconnected = 6,
    DisconnectFailed = 7,
    BindFailed = 8,
    BindSucceeded = 9,
};

} // namespace drennic

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::NetworkResult;
using drennic::ConnectSucceeded;
using drennic::ConnectFailed;
using drennic::SendSucceeded;
using drennic::SendFailed;
using drennic::ReceiveSucceeded;
using drennic::ReceiveFailed;
using drennic::Disconnected;
using drennic::DisconnectFailed;
using drennic::BindFailed;
using drennic::BindSucceeded;
#endif
