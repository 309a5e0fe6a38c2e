// The editor's main program: the screen put up, then one command per key.
#pragma once
#include <stdint.h>

// Clears the screen, shows the background, hides the cursor and highlights row 0.
void editorStart();
// Runs the command of one key read by the loop (an extended key reads its scan code).
void runCommand(uint8_t key);
[[noreturn]] void commandLoop();
