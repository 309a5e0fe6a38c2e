#include "platform/host/machine_keyboard.h"

#include <cstring>

#include "platform/host/machine_clock.h"
#include "player/machine.h"

HostKeyboard hostKeyboard;

namespace {

// Scan codes of the letters, a to z, and of the digits 1 to 9 then 0 on a US keyboard.
const uint8_t LetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

struct NamedKey {
  const char* name;
  uint16_t word;
};
const NamedKey NamedKeys[] = {
    {"esc", KeyWordEsc}, {"space", 0x3920}, {"enter", 0x1C0D}, {"tab", 0x0F09}, {"backspace", 0x0E08},
};

// Keys whose time has come go into the buffer.
void deliverDue() {
  HostKeyboard& k = hostKeyboard;
  uint64_t now = hostNowNs();
  while (k.nextScheduled < k.schedule.size() && k.schedule[k.nextScheduled].atNs <= now)
    pressKey(k.schedule[k.nextScheduled++].word);
}

void poll() {
  if (hostClock.pollHook) hostClock.pollHook();
  deliverDue();
}

}  // namespace

void resetHostKeyboard() {
  hostKeyboard.buffer.clear();
  hostKeyboard.schedule.clear();
  hostKeyboard.nextScheduled = 0;
  hostKeyboard.pendingScan = -1;
  hostKeyboard.keysRead = 0;
}

void pressKey(uint16_t word) {
  if (hostKeyboard.buffer.size() < BiosKeyBufferKeys) hostKeyboard.buffer.push_back(word);
}

void scheduleKey(uint64_t atNs, uint16_t word) { hostKeyboard.schedule.push_back({atNs, word}); }

bool keyWordForName(const char* name, uint16_t& word) {
  for (const NamedKey& key : NamedKeys) {
    if (std::strcmp(name, key.name) == 0) {
      word = key.word;
      return true;
    }
  }
  if (std::strlen(name) != 1) return false;
  char c = name[0];
  if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') {
    word = uint16_t(LetterScans[c - 'a'] << 8 | uint8_t(c));
    return true;
  }
  if (c >= '0' && c <= '9') {
    uint8_t scan = c == '0' ? 0x0B : uint8_t(0x02 + (c - '1'));
    word = uint16_t(scan << 8 | uint8_t(c));
    return true;
  }
  return false;
}

uint16_t biosKeyStatus() {
  hostClockObserve(ObserveBiosKeyStatus);
  hostClockKeyLook();
  poll();
  return hostKeyboard.buffer.empty() ? 0 : hostKeyboard.buffer.front();
}

bool biosKeyBuffered() {
  poll();
  return !hostKeyboard.buffer.empty();
}

bool dosKeyWaiting() {
  hostClockObserve(ObserveDosKeyStatus);
  hostClockOtherPoll();
  poll();
  return hostKeyboard.pendingScan >= 0 || !hostKeyboard.buffer.empty();
}

uint8_t dosReadKey() {
  hostClockOtherPoll();
  HostKeyboard& k = hostKeyboard;
  if (k.pendingScan >= 0) {
    uint8_t scan = uint8_t(k.pendingScan);
    k.pendingScan = -1;
    return scan;
  }
  // DOS waits for a key. A virtual clock skips to the next key due; with none left nothing
  // will ever come, and the read gives 0 rather than hang.
  for (;;) {
    poll();
    if (!k.buffer.empty()) break;
    if (hostClock.real) {
      waitingForDevice();
      continue;
    }
    if (k.nextScheduled >= k.schedule.size()) return 0;
    advanceHostClockTo(k.schedule[k.nextScheduled].atNs);
  }
  uint16_t word = k.buffer.front();
  k.buffer.pop_front();
  ++k.keysRead;
  uint8_t character = uint8_t(word);
  if (character == 0 || character == 0xE0) {
    k.pendingScan = word >> 8;
    return 0;
  }
  return character;
}
