#include "test_console/service_port.h"

#include <fstream>

int ServicePort(const std::string& name, bool isUdp) {
    std::ifstream services("/etc/services");
    return services ? FindServicePort(services, name, isUdp ? "udp" : "tcp") : 0;
}
