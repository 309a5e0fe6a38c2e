// Runs the terminal front end for the tmux test: shows a few known cells, then logs
// every key byte it reads to the file named on its command line until it reads 'q'.
// 't' plays a tone, 'w' asks whether a key is waiting, 'x' crashes.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "platform/terminal/console_hooks.h"
#include "platform/terminal/speaker.h"
#include "platform/terminal/terminal.h"

namespace {

void put(int row, int column, const char* cp437, uint8_t attribute) {
  for (; *cp437 != 0; ++cp437, ++column) {
    screenChar(row, column) = static_cast<uint8_t>(*cp437);
    screenAttr(row, column) = attribute;
  }
}

long elapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
          .count());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LOG\n", argv[0]);
    return 2;
  }
  FILE* log = std::fopen(argv[1], "w");
  if (log == nullptr) return 2;
  resetTextScreen();
  put(0, 0, "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB", 0x1F);  // white on blue
  put(1, 0,
      "\xBA"
      "canci\xA2n"
      "\xBA",
      0x4E);  // yellow on red
  put(2, 0, "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC", 0x1F);
  put(3, 0, "PROBE READY \x01\xDB\xB0", 0x07);
  put(24, 70, "ESQUINA\xDC\xDF\xFE", 0x5F);  // up to the bottom-right cell
  setCursorShape(CursorUnderline);
  setCursorPosition(5, 10);
  if (!terminalStart()) {
    std::fprintf(stderr, "terminal_probe: no terminal\n");
    return 3;
  }
  std::fprintf(log, "pid %d\n", static_cast<int>(getpid()));
  std::fflush(log);
  int count = 0;
  for (;;) {
    uint8_t key = readKey();
    std::fprintf(log, "key %d\n", key);
    std::fflush(log);
    char status[32];
    std::snprintf(status, sizeof status, "keys read: %d", ++count);
    put(4, 0, status, 0x0A);
    if (key == 'q') programExit(1);
    if (key == 'x') raise(SIGSEGV);
    if (key == 'h') setCursorShape(CursorHidden);
    if (key == 'w') {
      std::fprintf(log, "waiting %d\n", keyWaiting() ? 1 : 0);
      std::fflush(log);
    }
    if (key == 't') {
      auto start = std::chrono::steady_clock::now();
      beep(440, 150);
      beep(0, 50);
      std::fprintf(log, "tone %ld device %d\n", elapsedMs(start), speakerHasAudioDevice() ? 1 : 0);
      std::fflush(log);
    }
  }
}
