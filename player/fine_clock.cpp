#include "player/fine_clock.h"

#include "player/machine.h"

namespace {

constexpr uint8_t TimerCounter0Mode2 = 0x34;  // counter 0, low then high byte, mode 2, binary
constexpr uint8_t TimerLatchCounter0 = 0x00;

uint32_t lastTicks;
uint32_t carriedTicks;  // whole days passed since the player started, in ticks

uint8_t counterHighByte() {
  outPort(PortTimerControl, TimerLatchCounter0);
  inPort(PortTimerCounter0);
  return inPort(PortTimerCounter0);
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
  uint8_t high = counterHighByte();
  // A tick that ends between the two reads would pair the new counter with the old count
  // and put the clock a tick behind; read both again then.
  uint32_t again = biosTicks();
  if (again != ticks) {
    ticks = again;
    high = counterHighByte();
  }
  if (ticks < lastTicks) carriedTicks += TicksPerDay;
  lastTicks = ticks;
  return ((ticks + carriedTicks) << 8) + uint8_t(0 - high);
}
