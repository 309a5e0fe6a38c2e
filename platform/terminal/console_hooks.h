// How the host plugs its key source, its speaker and its exit into the editor's machine:
// the terminal front end installs its own, the tests theirs.
#pragma once
#include <cstdint>

// currentStatusLine: what the terminal draws and the tests read.
#include "console/status_line.h"

struct HostHooks {
  // The next key byte (extended keys as 0, then the scan code), or -1 when `wait` is
  // false and no key is waiting.
  int (*nextKey)(bool wait);
  // A tone of `hz` for `ms` milliseconds; blocks for the duration.
  void (*tone)(uint16_t hz, uint16_t ms);
  // Ends the program; must not return.
  void (*exit)(int code);
};

extern HostHooks hostHooks;
