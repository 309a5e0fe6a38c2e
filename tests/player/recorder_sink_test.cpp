// The recorder over a run of any length: with a sink, each snapshot is handed over as it
// is taken and none is kept.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/machine_host.h"
#include "platform/host/machine_recorder.h"

namespace {

uint32_t handed;
uint8_t lastFirstPixel;
bool lastAtStop;

void take(const DisplaySnapshot& shot) {
  ++handed;
  lastFirstPixel = shot.screen.empty() ? 0 : shot.screen[0];
  lastAtStop = shot.atStop;
}

TEST(RecorderSink, TakesEverySnapshotAndKeepsNone) {
  resetHostMachine();
  handed = 0;
  startRecorder(true, take);
  for (int retrace = 0; retrace < 500; ++retrace) {
    hostMachine.screen[0] = uint8_t(retrace);
    // Polls of the input status port until one begins a retrace.
    const uint32_t before = hostMachine.retraces;
    while (hostMachine.retraces == before) inPort(PortInputStatus);
  }
  hostMachine.screen[0] = 77;
  stopRecorder();
  EXPECT_EQ(handed, 501u);
  EXPECT_EQ(lastFirstPixel, 77);
  EXPECT_TRUE(lastAtStop);
  EXPECT_TRUE(machineRecorder.snapshots.empty());

  // Without a sink they are kept, as before.
  startRecorder(false);
  inPort(PortInputStatus);
  stopRecorder();
  EXPECT_FALSE(machineRecorder.snapshots.empty());
}

}  // namespace
