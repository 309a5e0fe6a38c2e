#include "platform/dos/tone_dos.h"

#include "platform/dos/dos_calls.h"

namespace {

constexpr uint16_t PortTimerCounter0 = 0x40;
constexpr uint16_t PortTimerCounter2 = 0x42;
constexpr uint16_t PortTimerControl = 0x43;
constexpr uint16_t PortSpeaker = 0x61;
constexpr uint8_t TimerCounter0Mode2 = 0x34;       // counter 0, low then high byte, mode 2, binary
constexpr uint8_t TimerLatchCounter0 = 0x00;
constexpr uint8_t TimerCounter2SquareWave = 0xB6;  // counter 2, low then high byte, mode 3
constexpr uint32_t TimerHertz = 1193182;
constexpr uint32_t TicksPerDay = 0x1800B0;  // where the BIOS count returns to 0

void writePort(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }

uint8_t readPort(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

// BIOS clock service 00h: the ticks since midnight.
uint32_t biosTickCount() {
  DosRegs regs = callRegisters();
  callInterrupt(0x1A, regs);
  return uint32_t(regs.cx) << 16 | regs.dx;
}

// The fraction of the current tick from counter 0, which falls from 65,536 (read as 0) to
// 1: 256 - its high byte, taken mod 256. In the last 255 counts the high byte is 0 while the
// tick is all but over; those counts read as the tick's last fraction.
uint8_t tickFraction() {
  writePort(PortTimerControl, TimerLatchCounter0);
  const uint8_t low = readPort(PortTimerCounter0);
  const uint8_t high = readPort(PortTimerCounter0);
  if (high == 0 && low != 0) return 255;
  return uint8_t(0 - high);
}

uint32_t lastTicks;
uint32_t carriedTicks;  // whole days passed since the editor started, in ticks

// The time in 1/256 tick (about 0.21 ms), rising across midnight.
uint32_t toneClock() {
  uint32_t ticks = biosTickCount();
  uint8_t fraction = tickFraction();
  // A tick that ends between the two reads would pair the new counter with the old count.
  const uint32_t again = biosTickCount();
  if (again != ticks) {
    ticks = again;
    fraction = tickFraction();
  }
  if (ticks < lastTicks) carriedTicks += TicksPerDay;
  lastTicks = ticks;
  return ((ticks + carriedTicks) << 8) + fraction;
}

}  // namespace

void startToneClock() {
  writePort(PortTimerControl, TimerCounter0Mode2);
  writePort(PortTimerCounter0, 0);
  writePort(PortTimerCounter0, 0);
}

void soundTone(uint16_t hz, uint16_t ms) {
  if (hz < 19) hz = 19;  // the lowest the timer's 16-bit divisor reaches
  const uint16_t divisor = uint16_t(TimerHertz / hz);
  writePort(PortTimerControl, TimerCounter2SquareWave);
  writePort(PortTimerCounter2, uint8_t(divisor));
  writePort(PortTimerCounter2, uint8_t(divisor >> 8));
  const uint8_t speaker = readPort(PortSpeaker);
  writePort(PortSpeaker, uint8_t(speaker | 3));
  // The clock counts 1/256 of a tick: 1,193,182 / 65,536 / 1,000 * 256 = 4.661 a millisecond.
  const uint32_t units = (uint32_t(ms) * 4661 + 500) / 1000;
  const uint32_t start = toneClock();
  while (toneClock() - start < units) {
  }
  writePort(PortSpeaker, uint8_t(readPort(PortSpeaker) & ~3));
}
