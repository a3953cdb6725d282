/*
 * Pairs the provider's Initialize with Shutdown, returning 0 without checking either.
 */
#include "plugin.h"

#include <drennic_network/provider/drennic_network_provider.h>

int PluginStartAndStop() {
    networkProvider.Initialize();
    networkProvider.Shutdown();
    return 0;
}
