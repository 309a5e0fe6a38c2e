// The devices the host machine adds for the player: the keyboard as the BIOS and DOS hand
// it over, counter 0 of the system timer, and the clock's retraces.
#include <gtest/gtest.h>

#include "platform/host/machine_clock.h"
#include "platform/host/machine_host.h"
#include "platform/host/machine_keyboard.h"
#include "player/animation.h"
#include "player/retrace.h"

namespace {

TEST(HostKeyboard, DosHandsAnExtendedKeyOverAsZeroThenItsScanCode) {
  resetHostMachine();
  pressKey(0x4800);  // Up: scan code 48h, no character
  pressKey(0x1E61);  // a
  EXPECT_EQ(biosKeyStatus(), 0x4800) << "looked at, not taken";
  EXPECT_EQ(biosKeyStatus(), 0x4800);
  EXPECT_EQ(dosReadKey(), 0);
  EXPECT_EQ(biosKeyStatus(), 0x1E61) << "the BIOS buffer has moved on";
  EXPECT_TRUE(dosKeyWaiting()) << "DOS still owes the scan code";
  EXPECT_EQ(dosReadKey(), 0x48);
  EXPECT_EQ(dosReadKey(), 'a');
  EXPECT_FALSE(dosKeyWaiting());
  EXPECT_EQ(biosKeyStatus(), 0);
  EXPECT_EQ(dosReadKey(), 0) << "nothing will come: no hang";

  for (int i = 0; i < 20; ++i) pressKey(uint16_t(0x1E61 + i));
  EXPECT_EQ(hostKeyboard.buffer.size(), BiosKeyBufferKeys) << "a full buffer drops keys";
}

TEST(HostKeyboard, ScheduledKeysArriveWhenTheClockReachesThem) {
  resetHostMachine();
  scheduleKey(5000000, KeyWordEsc);
  EXPECT_EQ(biosKeyStatus(), 0);
  advanceHostClock(4999999);
  EXPECT_FALSE(dosKeyWaiting());
  advanceHostClock(1);
  EXPECT_EQ(biosKeyStatus(), KeyWordEsc);
  EXPECT_EQ(dosReadKey(), KeyEsc);
}

TEST(HostKeyboard, KeyNames) {
  const struct {
    const char* name;
    uint16_t word;
  } names[] = {{"esc", KeyWordEsc}, {"space", 0x3920}, {"enter", 0x1C0D}, {"a", 0x1E61},
               {"Z", 0x2C7A},   {"q", 0x1071},     {"1", 0x0231},     {"0", 0x0B30}};
  for (const auto& n : names) {
    uint16_t word = 0;
    EXPECT_TRUE(keyWordForName(n.name, word)) << n.name;
    EXPECT_EQ(word, n.word) << n.name;
  }
  uint16_t word;
  EXPECT_FALSE(keyWordForName("f1", word));
  EXPECT_FALSE(keyWordForName("", word));
}

uint16_t latchedCount() {
  outPort(PortTimerControl, 0x00);
  uint8_t low = inPort(PortTimerCounter0);
  return uint16_t(low | inPort(PortTimerCounter0) << 8);
}

TEST(HostTimer, CounterZeroFallsOncePerTickInMode2AndTwiceInMode3) {
  resetHostMachine();
  EXPECT_EQ(latchedCount(), 0) << "65,536 at the start of a tick";
  advanceHostClock(1000000);  // 1,193 periods
  EXPECT_EQ(latchedCount(), uint16_t(0x10000 - 2 * 1193)) << "the BIOS's mode 3 counts by two";
  outPort(PortTimerControl, 0x34);
  outPort(PortTimerCounter0, 0);
  outPort(PortTimerCounter0, 0);
  EXPECT_EQ(latchedCount(), uint16_t(0x10000 - 1193));
  advanceHostClock(20000000);  // 21 ms in all: 25,056 periods
  EXPECT_EQ(latchedCount(), uint16_t(0x10000 - 25056));
  EXPECT_EQ(biosTicks(), 0u);
  advanceHostClock(40000000);  // past 54.9 ms
  EXPECT_EQ(biosTicks(), 1u);
}

TEST(HostTimer, TheTickCountReturnsToZeroAtMidnight) {
  resetHostMachine();
  hostClock.startTicks = BiosTicksPerDay - 1;
  EXPECT_EQ(biosTicks(), BiosTicksPerDay - 1);
  advanceHostClock(60000000);
  EXPECT_EQ(biosTicks(), 0u);
}

TEST(HostClock, EachRetraceIsOneSeventiethOfASecondAfterTheLast) {
  resetHostMachine();
  WaitForRetrace();
  EXPECT_EQ(hostNowNs(), 1000000000ull / 70);
  advanceHostClock(1000);
  WaitForRetrace();
  EXPECT_EQ(hostNowNs(), 2000000000ull / 70);
  advanceHostClock(100000000);  // the display went on meanwhile
  WaitForRetrace();
  EXPECT_EQ(hostNowNs(), 9000000000ull / 70);
  EXPECT_EQ(hostMachine.retraces, 3u);
}

// A replayed clock: each observation takes its reading's time; a retrace begins only when
// the time falls in a new 1/70 s; a device wait goes on to the next change; an observation
// of another kind than the next reading is counted out of step and keeps the virtual time.
TEST(HostClock, ReplayedObservationsTakeTheirReadingsTimes) {
  resetHostMachine();
  uint32_t begun = 0;
  hostMachine.retraceHook = [] {};
  hostClock.replay.on = true;
  hostClock.replay.readings = {{ObserveRetrace, 20000000},
                               {ObserveRetrace, 20050000},
                               {ObserveBiosTicks, 60000000},
                               {ObserveCounterLatch, 61000000},
                               {ObserveDosKeyStatus, 62000000}};
  hostClock.replay.deviceChanges = {30000000, 70000000};
  WaitForRetrace();
  EXPECT_EQ(hostNowNs(), 20000000u);
  begun = hostMachine.retraces;
  WaitForRetrace();  // the same retrace, still under way
  EXPECT_EQ(hostNowNs(), 20050000u);
  EXPECT_EQ(hostMachine.retraces, begun);
  EXPECT_EQ(biosTicks(), 1u);                                           // 60 ms: past the first tick
  EXPECT_EQ(latchedCount(), uint16_t(0x10000 - 2 * (72784 % 0x8000)));  // 61 ms in mode 3
  EXPECT_EQ(hostClock.replay.outOfStep, 0u);
  biosKeyStatus();  // the next reading is a DOS key test
  EXPECT_EQ(hostClock.replay.outOfStep, 1u);
  EXPECT_EQ(hostNowNs(), 61000000u);
  dosKeyWaiting();
  EXPECT_EQ(hostNowNs(), 62000000u);
  waitingForDevice();
  EXPECT_EQ(hostNowNs(), 70000000u);
  EXPECT_EQ(hostClock.replay.next, 5u);
  EXPECT_EQ(hostClock.replay.outOfStep, 1u);
  waitingForDevice();  // nothing changes any more: out of step, on by the default wait
  EXPECT_EQ(hostClock.replay.outOfStep, 2u);
  EXPECT_EQ(hostNowNs(), 71000000u);
  WaitForRetrace();  // no reading left: the next retrace of the virtual clock
  EXPECT_EQ(hostNowNs(), 5000000000ull / 70);
  hostMachine.retraceHook = nullptr;
}

}  // namespace
