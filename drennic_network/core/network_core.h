#pragma once

#include "drennic_network/core/export.h"
#include "drennic_network/core/socket_types.h"

#include <string>

// The one process-wide owner of the socket library's start-up, and the place
// where every failing socket call is reported.
class DRENNIC_API NetworkCore {
public:
    static NetworkCore* GetInstance();

    // Starts Windows Sockets 2.2; a failed start stops the program.
    void Startup();
    void Cleanup();

    // Writes "Winsock Error: <code> from <label>" for the last failed call.
    void ReportError(std::string label);

    NetworkCore(const NetworkCore&) = delete;
    NetworkCore& operator=(const NetworkCore&) = delete;

private:
    NetworkCore() {}
    ~NetworkCore();

    WSADATA wsaData;
    int iResult;
};
