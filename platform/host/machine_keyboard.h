// The keyboard as the player sees it: the BIOS buffer of key words (scan code high,
// character low), looked at by int 16h and taken by DOS, which hands an extended key over
// as 0 and then its scan code. Keys arrive from a window or at set times of the clock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

constexpr size_t BiosKeyBufferKeys = 15;  // what the BIOS ring holds; more are dropped
constexpr uint16_t KeyWordEsc = 0x011B;

struct ScheduledKey {
  uint64_t atNs;
  uint16_t word;
};

struct HostKeyboard {
  std::deque<uint16_t> buffer;
  std::vector<ScheduledKey> schedule;  // in time order
  size_t nextScheduled = 0;
  int pendingScan = -1;   // the scan code DOS still owes for an extended key, -1 for none
  uint32_t keysRead = 0;  // keys taken by DOS
};

extern HostKeyboard hostKeyboard;

void resetHostKeyboard();
// A key pressed now: into the BIOS buffer, unless it is full.
void pressKey(uint16_t word);
// A key pressed when the clock reaches `atNs`; keys must be scheduled in time order.
void scheduleKey(uint64_t atNs, uint16_t word);
// The key word for a name: esc, space, enter, tab, backspace, a to z, 0 to 9.
bool keyWordForName(const char* name, uint16_t& word);
