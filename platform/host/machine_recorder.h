// Records what the display would show: at every retrace the host machine reaches, the
// DAC, optionally the screen, and how many DAC writes came since the retrace before.
// Tests start it, run player code, stop it and read the snapshots; a run of any length
// hands each snapshot to a sink instead, in bounded memory.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/host/machine_host.h"

struct DisplaySnapshot {
  uint8_t dac[PaletteBytes];
  std::vector<uint8_t> screen;  // empty unless screens are kept
  uint32_t dacIndexWrites;      // since the snapshot before
  uint32_t dacDataWrites;
  bool atStop;  // the last state, taken when recording stopped rather than at a retrace
};

struct MachineRecorder {
  bool keepScreens;
  std::vector<DisplaySnapshot> snapshots;  // when there is no sink
  void (*sink)(const DisplaySnapshot& snapshot);
};

extern MachineRecorder machineRecorder;

// Drops earlier snapshots and takes one at every retrace from now on, keeping each or,
// with a sink, handing it over as it is taken.
void startRecorder(bool keepScreens, void (*sink)(const DisplaySnapshot&) = nullptr);
// Takes a last snapshot of the state the next retrace would show and stops recording.
void stopRecorder();
