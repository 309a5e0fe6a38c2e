// The editor's keys, tones and exit on the host, through the hooks the front end installs.
#include "console/console.h"
#include "console/status_line.h"
#include "platform/terminal/console_hooks.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int noKey(bool wait) {
  // Without a key source a wait could never end: leave as the editor would.
  if (wait) programExit(1);
  return -1;
}

void silentTone(uint16_t, uint16_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void plainExit(int code) { std::exit(code); }

uint8_t keptScreens[KeptScreenCount][TextScreenBytes];

int pendingKey = -1;  // one byte read ahead by the key-waiting test
const char* pendingMessage = nullptr;

}  // namespace

HostHooks hostHooks = {noKey, silentTone, plainExit};

uint8_t readKey() {
  int key = pendingKey;
  pendingKey = -1;
  if (key < 0) key = hostHooks.nextKey(true);
  statusKeyTaken();
  return static_cast<uint8_t>(key);
}

bool keyWaiting() {
  if (pendingKey < 0) pendingKey = hostHooks.nextKey(false);
  return pendingKey >= 0;
}

void flushKeys() {
  while (keyWaiting()) readKey();
}

void beep(uint16_t hz, uint16_t ms) { hostHooks.tone(hz, ms); }


void setExitMessage(const char* text) { pendingMessage = text; }

const char* exitMessage() { return pendingMessage; }

void programExit(int code) {
  hostHooks.exit(code);
  std::abort();
}

void keepScreen(int slot) {
  if (slot >= 0 && slot < KeptScreenCount) std::memcpy(keptScreens[slot], textScreen.cells, TextScreenBytes);
}

void restoreScreenArea(int slot, int top, int left, int bottom, int right) {
  if (slot < 0 || slot >= KeptScreenCount) return;
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column) {
      const int at = (row * ScreenColumns + column) * 2;
      textScreen.cells[at] = keptScreens[slot][at];
      textScreen.cells[at + 1] = keptScreens[slot][at + 1];
    }
}
