// A program linked to the layer's shared library: it starts and stops the
// network through the library's own provider object.
#include <drennic_network/provider/drennic_network_provider.h>
#include <drennic_network/version.h>

#include <cstdio>

int main() {
    networkProvider.Initialize();
    networkProvider.Shutdown();
    std::printf("shared layer %s started and stopped the network\n", DRENNIC_NETWORK_VERSION_STRING);
    return 0;
}
