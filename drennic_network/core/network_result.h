#pragma once

// How a transfer step ended. The values travel as plain ints, and callers
// compare against the numbers, so they never change. The bind pair is the one
// whose failure comes first.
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
