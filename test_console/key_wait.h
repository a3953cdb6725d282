#pragma once

// Waits for one key press on the console before the program ends.
void WaitForKeyPress();
