#pragma once

#include "test_console/command_line.h"

// The client and server roles as the command line asks for them, with the
// message and buffer of role_message.h. Each makes one transfer through the
// global network provider and gives the exit status: 0 when the transfer
// succeeded, 1 when it did not (its report lines are out).

// Sends the integer 20, or the request's message, to its host and port.
int RunClientRole(const ConsoleRequest& request);
// Waits for one message on the request's port and prints exactly its bytes,
// or them as hex pairs.
int RunServerRole(const ConsoleRequest& request);

// -z: connects to the request's host at each of its ports in turn and closes
// without sending; 0 when something listens at one of them.
int RunPortCheckRole(const ConsoleRequest& request);
// -l -k: takes one client after another on the request's port, and prints
// each whole message after the last; 0 when at least one came and all were
// whole.
int RunKeepListeningRole(const ConsoleRequest& request);
