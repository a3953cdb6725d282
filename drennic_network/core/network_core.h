#pragma once

#include "drennic_network/core/export.h"
#include "drennic_network/core/socket_types.h"

#include <string>

// The one process-wide owner of the socket library's start-up, and the place
// where every failing socket call is reported. It is made on the first
// GetInstance and stays usable until the process ends; one clean-up of its
// own runs at exit.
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
    // Never destroyed: it must outlive every global object that cleans up
    // through it at exit.
    ~NetworkCore() = delete;

    WSADATA wsaData;
    int iResult;
};
