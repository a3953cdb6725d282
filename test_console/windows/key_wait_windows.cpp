/*
 * Waits for a key through the command shell's pause, which prints its own prompt.
 */
#include "test_console/key_wait.h"

#include <cstdlib>

void WaitForKeyPress() {
    std::system("pause");
}
