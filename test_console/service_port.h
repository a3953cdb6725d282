#pragma once

#include <iosfwd>
#include <string>

// A port by its service name ("ssh", "http"), for TCP or UDP, as the
// system's services file has it; 0 when it has no such service. The network
// is never asked: on POSIX /etc/services is read here (the C library's
// getservbyname may be set up to ask a directory service), on Windows
// Winsock's getservbyname reads its own services file.
int ServicePort(const std::string& name, bool isUdp);

// The port that text in the services file's form gives `name` (or an alias
// of it) for `protocol` ("tcp", "udp"): one service a line, "name
// port/protocol aliases...", a "#" starting a comment. 0 when no line names
// it, or the line's port is not one from 1 to 65535.
int FindServicePort(std::istream& services, const std::string& name, const std::string& protocol);
