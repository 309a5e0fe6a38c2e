// The clock that paces animation frames: the BIOS tick count with the system timer's
// counter 0 for the fraction of the current tick, in units of 1/256 tick (about 0.21 ms).
#pragma once
#include <stdint.h>

constexpr uint32_t TicksPerDay = 0x1800B0;  // where the BIOS count returns to 0

void ResetFineClock();

// Counter 0 to mode 2 with the full reload, so that it falls evenly once per tick; the
// tick rate stays as it was.
void StartFineTimer();

// The time in clock units. It keeps rising across midnight: each time the BIOS count is
// seen to go back, a day's ticks are carried, so values are compared by their signed
// difference, which holds for spans below 2^31 units.
uint32_t ReadClock();
