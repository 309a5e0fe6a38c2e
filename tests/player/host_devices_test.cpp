// The devices the host machine adds for the player: the keyboard as the BIOS and DOS hand
// it over, counter 0 of the system timer, and the clock's retraces.
#include <gtest/gtest.h>

#include "platform/host/machine_clock.h"
#include "platform/host/machine_host.h"
#include "platform/host/machine_keyboard.h"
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
  EXPECT_EQ(dosReadKey(), 27);
}

TEST(HostKeyboard, KeyNames) {
  const struct {
    const char* name;
    uint16_t word;
  } names[] = {{"esc", 0x011B}, {"space", 0x3920}, {"enter", 0x1C0D}, {"a", 0x1E61},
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

}  // namespace
