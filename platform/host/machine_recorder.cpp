#include "platform/host/machine_recorder.h"

#include <cstring>

MachineRecorder machineRecorder;

namespace {

uint32_t indexWritesSeen;
uint32_t dataWritesSeen;

void snapshot(bool atStop) {
  DisplaySnapshot shot;
  std::memcpy(shot.dac, hostMachine.dac, PaletteBytes);
  if (machineRecorder.keepScreens) shot.screen.assign(hostMachine.screen, hostMachine.screen + ScreenBytes);
  shot.dacIndexWrites = hostMachine.dacIndexWrites - indexWritesSeen;
  shot.dacDataWrites = hostMachine.dacDataWrites - dataWritesSeen;
  shot.atStop = atStop;
  indexWritesSeen = hostMachine.dacIndexWrites;
  dataWritesSeen = hostMachine.dacDataWrites;
  machineRecorder.snapshots.push_back(std::move(shot));
}

void onRetrace() { snapshot(false); }

}  // namespace

void startRecorder(bool keepScreens) {
  machineRecorder.keepScreens = keepScreens;
  machineRecorder.snapshots.clear();
  indexWritesSeen = hostMachine.dacIndexWrites;
  dataWritesSeen = hostMachine.dacDataWrites;
  hostMachine.retraceHook = onRetrace;
}

void stopRecorder() {
  if (hostMachine.retraceHook != onRetrace) return;
  snapshot(true);
  hostMachine.retraceHook = nullptr;
}
