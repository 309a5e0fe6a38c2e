#include "player/fine_clock.h"

#include "player/machine.h"

namespace {

constexpr uint8_t TimerCounter0Mode2 = 0x34;  // counter 0, low then high byte, mode 2, binary
constexpr uint8_t TimerLatchCounter0 = 0x00;

uint32_t lastTicks;
uint32_t carriedTicks;  // whole days passed since the player started, in ticks

// The fraction of the current tick from counter 0, which falls from 65,536 (read as 0) to
// 1: 256 - its high byte, taken mod 256. In the last 255 counts the high byte is 0 while the
// tick is all but over, and that reading would put the clock back by a whole tick; those
// counts read as the tick's last fraction instead.
uint8_t tickFraction() {
  outPort(PortTimerControl, TimerLatchCounter0);
  uint8_t low = inPort(PortTimerCounter0);
  uint8_t high = inPort(PortTimerCounter0);
  if (high == 0 && low != 0) return 255;
  return uint8_t(0 - high);
}

}  // namespace

void ResetFineClock() {
  lastTicks = 0;
  carriedTicks = 0;
}

void StartFineTimer() {
  outPort(PortTimerControl, TimerCounter0Mode2);
  outPort(PortTimerCounter0, 0);
  outPort(PortTimerCounter0, 0);
}

uint32_t ReadClock() {
  uint32_t ticks = biosTicks();
  uint8_t fraction = tickFraction();
  // A tick that ends between the two reads would pair the new counter with the old count
  // and put the clock a tick behind; read both again then.
  uint32_t again = biosTicks();
  if (again != ticks) {
    ticks = again;
    fraction = tickFraction();
  }
  if (ticks < lastTicks) carriedTicks += TicksPerDay;
  lastTicks = ticks;
  return ((ticks + carriedTicks) << 8) + fraction;
}
