// Start-up of the editor's machine on DOS.
#pragma once

// Takes the memory for the kept screens, puts up the 80x25 colour text screen (keeping the
// one DOS left, to give it back at the exit) and starts the tones' clock. False when DOS
// has not the memory.
bool consoleStart();

// After another program had the screen (F5's presentation): the 80x25 colour text mode
// again, the editor's screen and cursor shown as they were, the keys typed meanwhile
// dropped and the tones' clock started again.
void consoleBack();
