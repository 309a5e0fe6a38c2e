#include "platform/host/machine_clock.h"

#include <time.h>

#include <cstdio>

#include "player/machine.h"

HostClock hostClock;

namespace {

constexpr uint64_t DefaultTickReadNs = 50000;       // a quarter of a clock unit
constexpr uint64_t DefaultDeviceWaitNs = 1000000;   // 1 ms
constexpr uint8_t TimerLatchCommand = 0x00;
constexpr uint8_t TimerModeMask = 0x0E;

uint64_t monotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * NanosecondsPerSecond + uint64_t(now.tv_nsec);
}

uint64_t timerPeriods(uint64_t ns) {
  return uint64_t((unsigned __int128)ns * TimerHertz / NanosecondsPerSecond);
}

uint64_t retraceTime(uint64_t index) {
  return uint64_t((unsigned __int128)index * NanosecondsPerSecond / RetraceHertz);
}

void sleepUntil(uint64_t ns) {
  uint64_t now = hostNowNs();
  if (ns <= now) return;
  uint64_t wait = ns - now;
  timespec span{time_t(wait / NanosecondsPerSecond), long(wait % NanosecondsPerSecond)};
  nanosleep(&span, nullptr);
}

void polled() {
  if (hostClock.pollHook) hostClock.pollHook();
}

void moved() {
  if (hostClock.advanceHook) hostClock.advanceHook(hostNowNs());
  if (!hostClock.real && hostClock.limitNs && hostClock.virtualNs >= hostClock.limitNs &&
      hostClock.limitHook) {
    void (*hook)() = hostClock.limitHook;
    hostClock.limitHook = nullptr;  // the hook may poll the clock itself
    hook();
  }
}

// Counter 0 as it would read now: mode 2 falls by one per timer period from 65,536 (read as
// 0), the BIOS's mode 3 by two, twice per tick. Its cycle is the tick's.
uint16_t counterNow() {
  uint64_t periods = timerPeriods(hostNowNs());
  if (hostClock.counterMode == 2) return uint16_t(0x10000 - periods % 0x10000);
  return uint16_t(0x10000 - 2 * (periods % 0x8000));
}

}  // namespace

void resetHostClock() {
  HostClock& c = hostClock;
  c.real = false;
  c.virtualNs = 0;
  c.realStartNs = 0;
  c.startTicks = 0;
  c.retraces = 0;
  c.tickReadNs = DefaultTickReadNs;
  c.deviceWaitNs = DefaultDeviceWaitNs;
  c.limitNs = 0;
  c.limitHook = nullptr;
  c.counterMode = 3;
  c.latched = false;
  c.latch = 0;
  c.readHighNext = false;
  c.advanceHook = nullptr;
  c.pollHook = nullptr;
  c.replay.on = false;
  c.replay.readings.clear();
  c.replay.next = 0;
  c.replay.deviceChanges.clear();
  c.replay.outOfStep = 0;
}

void useRealClock() {
  hostClock.real = true;
  hostClock.realStartNs = monotonicNs();
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  uint64_t seconds = uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec);
  hostClock.startTicks = uint32_t(timerPeriods(seconds * NanosecondsPerSecond) / 0x10000);
  hostClock.retraces = 0;
}

uint64_t hostNowNs() {
  if (hostClock.real) return monotonicNs() - hostClock.realStartNs;
  return hostClock.virtualNs;
}

void advanceHostClock(uint64_t ns) {
  if (hostClock.real) return;
  hostClock.virtualNs += ns;
  moved();
}

void advanceHostClockTo(uint64_t ns) {
  if (hostClock.real || ns <= hostClock.virtualNs) return;
  hostClock.virtualNs = ns;
  moved();
}

bool hostClockObserve(ClockObservation kind) {
  ClockReplay& r = hostClock.replay;
  if (!r.on || hostClock.real) return false;
  if (r.next >= r.readings.size() || r.readings[r.next].kind != kind ||
      r.readings[r.next].ns < hostClock.virtualNs) {
    ++r.outOfStep;
    return false;
  }
  advanceHostClockTo(r.readings[r.next++].ns);
  return true;
}

bool hostClockRetrace() {
  if (hostClockObserve(ObserveRetrace)) {
    // The retrace the replayed time falls in; a poll later in it begins nothing.
    uint64_t index = uint64_t((unsigned __int128)hostNowNs() * RetraceHertz / NanosecondsPerSecond);
    if (index == hostClock.retraces) return false;
    hostClock.retraces = index;
    return true;
  }
  uint64_t now = hostNowNs();
  // The next retrace after now; one missed while the host was busy is not made up.
  uint64_t index = hostClock.retraces + 1;
  if (retraceTime(index) <= now) index = uint64_t((unsigned __int128)now * RetraceHertz / NanosecondsPerSecond) + 1;
  hostClock.retraces = index;
  if (hostClock.real) {
    sleepUntil(retraceTime(index));
    polled();
  } else {
    advanceHostClockTo(retraceTime(index));
  }
  return true;
}

void hostTimerOut(uint16_t port, uint8_t value) {
  if (port != PortTimerControl) return;  // the reload value changes neither rate nor phase here
  if ((value & 0xC0) != 0) return;       // other counters are not the player's
  if ((value & 0x30) == TimerLatchCommand) {
    hostClockObserve(ObserveCounterLatch);
    hostClock.latch = counterNow();
    hostClock.latched = true;
    hostClock.readHighNext = false;
    return;
  }
  hostClock.counterMode = (value & TimerModeMask) >> 1;
  hostClock.latched = false;
  hostClock.readHighNext = false;
}

uint8_t hostTimerIn(uint16_t port) {
  if (port != PortTimerCounter0) return 0xFF;
  if (!hostClock.latched) hostClockObserve(ObserveCounterRead);
  uint16_t count = hostClock.latched ? hostClock.latch : counterNow();
  if (!hostClock.readHighNext) {
    hostClock.readHighNext = true;
    return uint8_t(count);
  }
  hostClock.readHighNext = false;
  hostClock.latched = false;
  return uint8_t(count >> 8);
}

uint32_t biosTicks() {
  if (hostClock.real) {
    polled();
    // A frame wait polls the clock without pause; a short sleep keeps a window's player
    // from taking a whole core while staying well inside a clock unit.
    timespec span{0, 50000};
    nanosleep(&span, nullptr);
  } else if (!hostClockObserve(ObserveBiosTicks)) {
    advanceHostClock(hostClock.tickReadNs);
  }
  uint64_t ticks = hostClock.startTicks + timerPeriods(hostNowNs()) / 0x10000;
  return uint32_t(ticks % BiosTicksPerDay);
}

void waitingForDevice() {
  if (hostClock.real) {
    polled();
    timespec span{0, 1000000};
    nanosleep(&span, nullptr);
    return;
  }
  ClockReplay& r = hostClock.replay;
  if (r.on) {
    // On to the next time a device changed on the machine replayed.
    for (uint64_t at : r.deviceChanges) {
      if (at > hostClock.virtualNs) {
        advanceHostClockTo(at);
        return;
      }
    }
    ++r.outOfStep;
  }
  advanceHostClock(hostClock.deviceWaitNs);
}
