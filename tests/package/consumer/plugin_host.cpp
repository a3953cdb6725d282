/*
 * Turns the plugin's status into a message and the exit code.
 */
#include "plugin.h"

#include <cstdio>

int main() {
    int status = PluginStartAndStop();
    std::puts(status == 0 ? "plugin started and stopped the network" : "plugin failed");
    return status;
}
