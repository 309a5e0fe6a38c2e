// The same presentation run by the player core on the host machine's virtual clock, or on
// the emulated PC's times replayed, seen the way the emulated PC sees the DOS player:
// display states at retraces and at the exit, output, exit code and the driver calls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/machine_clock.h"
#include "platform/host/machine_keyboard.h"
#include "platform/host/machine_voice.h"
#include "tests/pc/display_states.h"

struct HostSetup {
  bool vga = true;
  uint16_t initialiseResult = 0;  // what the host's driver answers to function 3
  std::vector<ScheduledKey> keys;
  uint64_t limitSeconds = 300;
  // Run on another machine's clock: the times of its observations and of its voice status
  // word's changes (see ClockReplay).
  bool replay = false;
  std::vector<ClockReading> clockReadings;
  std::vector<HostVoiceStatus> voiceStatus;
};

struct HostOutcome {
  int exitCode = -1;
  bool limitReached = false;
  std::string output;
  std::vector<DisplayState> states;
  std::vector<HostVoiceCall> calls;
  uint32_t blocksAtExit = 0;  // not released by the player itself
  uint64_t endNs = 0;
  // A replayed run: the readings taken, and observations that found none of their kind.
  size_t readingsTaken = 0;
  uint32_t outOfStep = 0;
  uint32_t voiceEndsWhilePlaying = 0;  // the PC's driver ended a sound the host's still played
};

HostOutcome RunOnHost(const std::vector<uint8_t>& presentation, const HostSetup& setup);
