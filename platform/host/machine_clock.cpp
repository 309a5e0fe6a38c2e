#include "platform/host/machine_clock.h"

#include <time.h>

#include <cstdio>

#include "platform/host/machine_display.h"
#include "platform/host/machine_host.h"
#include "platform/host/machine_keyboard.h"
#include "platform/host/machine_voice.h"
#include "player/machine.h"

HostClock hostClock;

namespace {

constexpr uint64_t DefaultTickReadNs = 50000;      // a quarter of a clock unit
constexpr uint64_t DefaultDeviceWaitNs = 1000000;  // 1 ms
constexpr uint8_t TimerLatchCommand = 0x00;
constexpr uint8_t TimerModeMask = 0x0E;

uint64_t monotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * NanosecondsPerSecond + uint64_t(now.tv_nsec);
}

// Below 4 hours the product fits 64 bits, and a 64-bit division is many times cheaper.
constexpr uint64_t NarrowPeriodsLimit = UINT64_MAX / TimerHertz;

uint64_t timerPeriods(uint64_t ns) {
  if (ns < NarrowPeriodsLimit) return ns * TimerHertz / NanosecondsPerSecond;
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

// Counter 0 as it reads at `ns`: mode 2 falls by one per timer period from 65,536 (read as
// 0), the BIOS's mode 3 by two, twice per tick. Its cycle is the tick's.
uint16_t counterAt(uint64_t ns) {
  uint64_t periods = timerPeriods(ns);
  if (hostClock.counterMode == 2) return uint16_t(0x10000 - periods % 0x10000);
  return uint16_t(0x10000 - 2 * (periods % 0x8000));
}

uint16_t counterNow() { return counterAt(hostNowNs()); }

// --- The frame wait ---------------------------------------------------------------------
//
// The player's fine clock is read as: int 1Ah, counter 0 latched and read low then high,
// int 1Ah again, and when the tick moved on meanwhile, counter 0 once more. A frame wait
// is an int 16h key look followed by such a reading, over and over, until the reading
// reaches the deadline the player announced. Each step of the pattern must follow the one
// before with nothing else in between: no time passing, no device used.

enum WaitStep : uint8_t {
  StepNone,
  StepKeyLook,
  StepTicks,  // the first int 1Ah of a reading
  StepLatch,
  StepLow,
  StepHigh,
  StepTicksAgain,  // a whole reading
  StepLatchAgain,  // the tick moved on: counter 0 again
  StepLowAgain,
  StepHighAgain,  // a whole reading too
};

// What the player has done to the machine, so that a step can tell nothing else happened.
struct Activity {
  uint32_t frames;
  uint32_t screenWrites;
  uint32_t dacIndexWrites;
  uint32_t dacDataWrites;
  uint32_t dacBlockReads;
  uint32_t retraces;
  uint32_t keysRead;
  size_t voiceCalls;
  uint8_t mode;
  bool operator==(const Activity&) const = default;
};

Activity activityNow() {
  return {hostDisplay.framesShown,   hostMachine.screenWrites,  hostMachine.dacIndexWrites,
          hostMachine.dacDataWrites, hostMachine.dacBlockReads, hostMachine.retraces,
          hostKeyboard.keysRead,     hostVoice.calls.size(),    hostMachine.mode};
}

struct FrameWait {
  WaitStep step;
  uint64_t stepNs;  // the time after the last step
  Activity stepActivity;
  // The deadline the player announced for the frame after the last one shown; it holds
  // until a frame is shown, counter 0 is set up again or the clock is polled otherwise.
  bool announced;
  uint32_t deadline;
  uint32_t announcedFrames;  // frames shown when it was announced
};

FrameWait frameWait;

void forgetFrameWait() { frameWait = FrameWait{}; }

// The player carries a day's ticks for every midnight it sees after its first reading, so
// its clock counts from the day of that reading's tick count (the second int 1Ah of it):
// whole days of ticks before that, to take off the unwrapped count.
uint8_t firstTickCalls;
uint64_t daysBeforeFirstRead;

// The fine clock's tick count and fraction as the player reads them, 1/256 tick a unit,
// with counter 0 in mode 2: the tick fraction is 256 - the high byte, the last 255 counts
// of a tick reading as its last fraction.
uint8_t fractionAt(uint64_t ns) {
  uint16_t count = counterAt(ns);
  uint8_t high = uint8_t(count >> 8);
  if (high == 0 && (count & 0xFF) != 0) return 255;
  return uint8_t(0 - high);
}

uint64_t unwrappedTicks(uint64_t ns) { return hostClock.startTicks + timerPeriods(ns) / 0x10000; }

// The value of a reading whose first int 1Ah comes at `first` and second one step later.
// Unwrapped at midnight, as the player carries a day's ticks.
uint32_t readingAt(uint64_t first) {
  uint64_t second = first + hostClock.tickReadNs;
  uint64_t ticks = unwrappedTicks(first) - daysBeforeFirstRead;
  uint64_t again = unwrappedTicks(second) - daysBeforeFirstRead;
  if (again != ticks) return uint32_t((again << 8) + fractionAt(second));
  return uint32_t((ticks << 8) + fractionAt(first));
}

bool stepFollowsQuietly() {
  return frameWait.step != StepNone && hostClock.virtualNs == frameWait.stepNs &&
         activityNow() == frameWait.stepActivity;
}

void stepTaken(WaitStep step) {
  frameWait.step = step;
  frameWait.stepNs = hostClock.virtualNs;
  frameWait.stepActivity = activityNow();
}

bool mayGoStraight() {
  return hostClock.skipWaits && !hostClock.real && !hostClock.replay.on && !hostClock.pollHook &&
         hostClock.counterMode == 2 && hostClock.tickReadNs > 0 && frameWait.announced &&
         frameWait.announcedFrames == hostDisplay.framesShown;
}

// The pass whose key look comes `pass` passes after the one just made.
uint64_t passKeyLookNs(uint64_t now, uint64_t pass) { return now + pass * 2 * hostClock.tickReadNs; }

// At the first int 1Ah of a pass: the number of passes to go straight over. Every one of
// them reads short of the deadline, as the player compares (signed 32-bit), so none would
// have ended the wait; none has a key look at or after a key's time, and none reaches the
// limit.
uint64_t passesToSkip() {
  FrameWait& w = frameWait;
  uint64_t now = hostClock.virtualNs;
  uint64_t passNs = 2 * hostClock.tickReadNs;
  auto reached = [&](uint64_t pass) {
    return int32_t(readingAt(passKeyLookNs(now, pass) + hostClock.tickReadNs) - w.deadline) >= 0;
  };
  if (reached(0)) return 0;
  uint64_t most = UINT64_MAX;
  const HostKeyboard& k = hostKeyboard;
  if (k.nextScheduled < k.schedule.size()) {
    uint64_t keyNs = k.schedule[k.nextScheduled].atNs;
    if (keyNs <= now) return 0;
    most = (keyNs - now - 1) / passNs;
  }
  if (hostClock.limitNs && hostClock.limitHook) {
    if (hostClock.limitNs <= now) return 0;
    uint64_t byLimit = (hostClock.limitNs - now - 1) / passNs;
    if (byLimit < most) most = byLimit;
  }
  if (most == 0) return 0;
  // From the distance in clock units (256 timer periods each), a little short, then by
  // single passes to the first that reaches it.
  uint64_t units = uint64_t(-int64_t(int32_t(readingAt(now + hostClock.tickReadNs) - w.deadline)));
  uint64_t periods = units * 256;
  uint64_t pass = (periods < UINT64_MAX / NanosecondsPerSecond
                       ? periods * NanosecondsPerSecond / TimerHertz
                       : uint64_t((unsigned __int128)periods * NanosecondsPerSecond / TimerHertz)) /
                  passNs;
  pass = pass > 2 ? pass - 2 : 1;
  if (pass > most) pass = most;
  while (pass > 1 && reached(pass - 1)) --pass;
  while (pass < most && !reached(pass)) ++pass;
  return pass;
}

}  // namespace

void hostClockKeyLook() {
  if (hostClock.real || hostClock.replay.on) return;
  stepTaken(StepKeyLook);
}

void frameDeadline(uint32_t deadline) {
  frameWait.announced = true;
  frameWait.deadline = deadline;
  frameWait.announcedFrames = hostDisplay.framesShown;
}

void hostClockOtherPoll() {
  frameWait.step = StepNone;
  frameWait.announced = false;
}

void resetHostClock() {
  HostClock& c = hostClock;
  c.real = false;
  c.virtualNs = 0;
  c.realStartNs = 0;
  c.startTicks = 0;
  c.retraces = 0;
  c.tickReadNs = DefaultTickReadNs;
  c.deviceWaitNs = DefaultDeviceWaitNs;
  c.skipWaits = true;
  c.tickReads = 0;
  c.limitNs = 0;
  c.limitHook = nullptr;
  c.counterMode = 3;
  firstTickCalls = 0;
  daysBeforeFirstRead = 0;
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
  forgetFrameWait();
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
  hostClockOtherPoll();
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
  if (retraceTime(index) <= now)
    index = uint64_t((unsigned __int128)now * RetraceHertz / NanosecondsPerSecond) + 1;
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
    bool quiet = stepFollowsQuietly();
    if (quiet && frameWait.step == StepTicks)
      stepTaken(StepLatch);
    else if (quiet && frameWait.step == StepTicksAgain)
      stepTaken(StepLatchAgain);
    else
      hostClockOtherPoll();
    return;
  }
  // Counter 0 set up anew: the next animation, whose delay is its own.
  forgetFrameWait();
  hostClock.counterMode = (value & TimerModeMask) >> 1;
  hostClock.latched = false;
  hostClock.readHighNext = false;
}

uint8_t hostTimerIn(uint16_t port) {
  if (port != PortTimerCounter0) return 0xFF;
  if (!hostClock.latched) hostClockObserve(ObserveCounterRead);
  bool quiet = stepFollowsQuietly() && hostClock.latched;
  WaitStep step = frameWait.step;
  if (quiet && (step == StepLatch || step == StepLow || step == StepLatchAgain || step == StepLowAgain))
    stepTaken(WaitStep(step + 1));
  else
    hostClockOtherPoll();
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
  ++hostClock.tickReads;
  if (hostClock.real) {
    polled();
    // A frame wait polls the clock without pause; a short sleep keeps a window's player
    // from taking a whole core while staying well inside a clock unit.
    timespec span{0, 50000};
    nanosleep(&span, nullptr);
  } else if (!hostClockObserve(ObserveBiosTicks)) {
    FrameWait& w = frameWait;
    bool quiet = stepFollowsQuietly();
    if (quiet && w.step == StepKeyLook && mayGoStraight()) {
      uint64_t passes = passesToSkip();
      if (passes > 0) advanceHostClockTo(passKeyLookNs(hostClock.virtualNs, passes));
    }
    advanceHostClock(hostClock.tickReadNs);
    stepTaken(quiet && w.step == StepHigh ? StepTicksAgain : StepTicks);
  }
  uint64_t ticks = hostClock.startTicks + timerPeriods(hostNowNs()) / 0x10000;
  if (firstTickCalls < 2 && ++firstTickCalls == 2)
    daysBeforeFirstRead = ticks / BiosTicksPerDay * BiosTicksPerDay;
  return uint32_t(ticks % BiosTicksPerDay);
}

void waitingForDevice() {
  hostClockOtherPoll();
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
