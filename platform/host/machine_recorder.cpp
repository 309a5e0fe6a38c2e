/*
 * Copies the display state each time the retrace hook fires and passes it to the sink or appends
 * it to the list. Write counts are differences from the totals at the snapshot before, so
 * startRecorder sets those baselines first.
 */
#include "platform/host/machine_recorder.h"

#include <cstring>

MachineRecorder machineRecorder;

namespace {

uint32_t indexWritesSeen;
uint32_t dataWritesSeen;

void snapshot(bool atStop) {
  // The next snapshot overwrites this one, so a sink must copy whatever it keeps.
  static DisplaySnapshot shot;  // one at a time, reused, for a sink
  std::memcpy(shot.dac, hostMachine.dac, PaletteBytes);
  if (machineRecorder.keepScreens)
    shot.screen.assign(hostMachine.screen, hostMachine.screen + ScreenBytes);
  else
    shot.screen.clear();
  shot.dacIndexWrites = hostMachine.dacIndexWrites - indexWritesSeen;
  shot.dacDataWrites = hostMachine.dacDataWrites - dataWritesSeen;
  shot.atStop = atStop;
  indexWritesSeen = hostMachine.dacIndexWrites;
  dataWritesSeen = hostMachine.dacDataWrites;
  if (machineRecorder.sink)
    machineRecorder.sink(shot);
  else
    machineRecorder.snapshots.push_back(shot);
}

void onRetrace() { snapshot(false); }

}  // namespace

void startRecorder(bool keepScreens, void (*sink)(const DisplaySnapshot&)) {
  machineRecorder.keepScreens = keepScreens;
  machineRecorder.sink = sink;
  machineRecorder.snapshots.clear();
  indexWritesSeen = hostMachine.dacIndexWrites;
  dataWritesSeen = hostMachine.dacDataWrites;
  hostMachine.retraceHook = onRetrace;
}

void stopRecorder() {
  // Without this hook installed, as after an earlier stop, no final snapshot is added.
  if (hostMachine.retraceHook != onRetrace) return;
  snapshot(true);
  hostMachine.retraceHook = nullptr;
}
