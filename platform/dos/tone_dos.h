// The editor's tones on DOS: the PC speaker (timer channel 2 and port 61h), timed on a
// clock of the console's own, the BIOS tick count with timer counter 0 for the fraction
// of the current tick.
#pragma once
#include <stdint.h>

// Counter 0 to mode 2 with the full reload, so that it falls evenly once per tick; the
// tick rate stays as it was.
void startToneClock();
// A tone of `hz` (19 and up) for `ms` milliseconds; returns when it has sounded.
void soundTone(uint16_t hz, uint16_t ms);
