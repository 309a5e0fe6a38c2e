// The same presentation run by the player core on the host machine's virtual clock, seen
// the way the emulated PC sees the DOS player: display states at retraces and at the exit,
// output, exit code and the driver calls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/machine_keyboard.h"
#include "platform/host/machine_voice.h"
#include "tests/pc/display_states.h"

struct HostSetup {
  bool vga = true;
  uint16_t initialiseResult = 0;  // what the host's driver answers to function 3
  std::vector<ScheduledKey> keys;
  uint64_t limitSeconds = 300;
};

struct HostOutcome {
  int exitCode = -1;
  bool limitReached = false;
  std::string output;
  std::vector<DisplayState> states;
  std::vector<HostVoiceCall> calls;
  uint32_t blocksAtExit = 0;  // not released by the player itself
  uint64_t endNs = 0;
};

HostOutcome RunOnHost(const std::vector<uint8_t>& presentation, const HostSetup& setup);
