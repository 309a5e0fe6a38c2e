// Time on the host machine: the BIOS tick count, counter 0 of the system timer and the
// display's retraces, all derived from one clock. In a window it is the monotonic clock;
// for tests and headless runs a virtual clock that moves only when the player polls it,
// waits on a device or waits for a retrace, so runs go as fast as the host can and repeat
// exactly.
//
// The virtual clock moves a fixed step per BIOS time read, so an animation's frame wait,
// which reads the fine clock (int 1Ah, counter 0 latched, int 1Ah) after each int 16h key
// look until it reaches its deadline, would pass thousands of reads a frame. The player
// announces each frame's deadline (frameDeadline in player/machine.h, nothing on DOS), and
// the clock moves straight to the pass whose reading reaches it, landing on the very time
// the passes one by one would have reached, so that everything the player does afterwards
// happens at the same nanosecond as before. It goes straight only from a key look followed
// at once by a reading, with nothing else done in between, and never past a scheduled key
// or the run's limit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint64_t NanosecondsPerSecond = 1000000000;
constexpr uint64_t TimerHertz = 1193182;  // the system timer's input clock
constexpr uint64_t RetraceHertz = 70;     // mode 0x13 and the 80x25 text modes
constexpr uint32_t BiosTicksPerDay = 0x1800B0;

// The player's observations of time, each a point where a replayed clock takes its time
// from a recording of another machine's run.
enum ClockObservation : uint8_t {
  ObserveRetrace,        // the poll of the input status port that finds a retrace
  ObserveCounterLatch,   // counter 0 latched
  ObserveCounterRead,    // counter 0 read without a latch
  ObserveBiosTicks,      // the BIOS time of day
  ObserveBiosKeyStatus,  // int 16h 01h
  ObserveDosKeyStatus,   // int 21h 0Bh
};

struct ClockReading {
  uint8_t kind;  // a ClockObservation
  uint64_t ns;
};

// A virtual clock run on another machine's times: the k-th observation takes the time of
// the k-th reading, which must be of the same kind; a device wait moves on to the next
// time a device changed there. An observation that finds no reading of its kind is out of
// step and takes the virtual clock's own time.
struct ClockReplay {
  bool on;
  std::vector<ClockReading> readings;
  size_t next;
  std::vector<uint64_t> deviceChanges;  // in time order
  uint32_t outOfStep;
};

struct HostClock {
  bool real;           // the monotonic clock, else virtual
  uint64_t virtualNs;  // virtual time since the reset
  uint64_t realStartNs;
  uint32_t startTicks;  // the BIOS tick count at time 0
  uint64_t retraces;    // retraces reached since time 0; the next is at retraces + 1

  // Virtual time each BIOS time-of-day call and each pass of a device wait takes.
  uint64_t tickReadNs;
  uint64_t deviceWaitNs;
  // A virtual clock, not replayed, goes straight to the end of a frame wait (see above);
  // false walks through it read by read, as the reference the fast way must equal.
  bool skipWaits;
  uint64_t tickReads;  // BIOS time-of-day calls the player made, for tests and benchmarks
  // A virtual run that reaches this time is ended by limitHook (0: no limit).
  uint64_t limitNs;
  void (*limitHook)();

  // Counter 0: its mode from the last control word, the latched count and where the
  // low/high byte sequence stands.
  uint8_t counterMode;
  bool latched;
  uint16_t latch;
  bool readHighNext;

  // Called with the time whenever virtual time moves (the sound follows it), and on every
  // poll of the clock, keyboard or a device in a window (the window shows and listens).
  void (*advanceHook)(uint64_t nowNs);
  void (*pollHook)();

  ClockReplay replay;
};

extern HostClock hostClock;

// Virtual time 0 at BIOS tick 0, counter 0 in the BIOS's mode 3, no hooks, no limit.
void resetHostClock();
// From now on the monotonic clock, starting at the time of day.
void useRealClock();

uint64_t hostNowNs();
// Moves virtual time on (nothing in a window, where time moves by itself).
void advanceHostClock(uint64_t ns);
// Jumps virtual time forward to `ns` if it is later.
void advanceHostClockTo(uint64_t ns);
// The poll that sees a retrace: virtual time moves to the next 1/70 s, a window sleeps
// until then. False when a replayed time falls in the retrace seen last, which has begun.
bool hostClockRetrace();
// A replayed clock takes the time of its next reading of `kind`; false when not replaying.
bool hostClockObserve(ClockObservation kind);
// Counter 0 and its control port.
void hostTimerOut(uint16_t port, uint8_t value);
uint8_t hostTimerIn(uint16_t port);
// What the keyboard tells the clock for the frame wait: a look at the BIOS key status
// (int 16h 01h), and any other key service, which is no part of the wait.
void hostClockKeyLook();
void hostClockOtherPoll();
