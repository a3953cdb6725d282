#include "test_console/service_port.h"

#include <istream>
#include <sstream>

namespace {

// "22/tcp" as its port, when the protocol is `protocol`; 0 otherwise.
int PortOfEntry(const std::string& entry, const std::string& protocol) {
    std::size_t slash = entry.find('/');
    if (slash == std::string::npos || slash == 0 || entry.compare(slash + 1, std::string::npos, protocol) != 0) {
        return 0;
    }
    int port = 0;
    for (std::size_t i = 0; i < slash; ++i) {
        char c = entry[i];
        if (c < '0' || c > '9' || port > 65535) {
            return 0;
        }
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

} // namespace

int FindServicePort(std::istream& services, const std::string& name, const std::string& protocol) {
    std::string line;
    while (std::getline(services, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string service;
        std::string entry;
        if (!(words >> service >> entry)) {
            continue;
        }
        int port = PortOfEntry(entry, protocol);
        if (port == 0) {
            continue;
        }
        std::string alias = service;
        do {
            if (alias == name) {
                return port;
            }
        } while (words >> alias);
    }
    return 0;
}
