// The far call into the voice driver on DOS: DCALL.EXE makes the player's five driver
// calls against PROBEDRV.BIN, which reports what it was handed and spoils every register
// it may on the way back.
#include <gtest/gtest.h>

#include "tests/support/dosbox_runner.h"
#include "tests/support/presentation_files.h"

namespace {

TEST(DriverCallInDosbox, RegistersGoInAndTheCallerSurvivesTheDriver) {
  if (findDosbox().empty()) {
    GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox, or ./build.sh test)";
  }
  TempFolder folder;
  writeBytes(folder.path / "DCALL.EXE", readBytes(CLIPSHOW_DRIVER_CALL_IMAGE));
  writeBytes(folder.path / "PROBEDRV.BIN", readBytes(CLIPSHOW_PROBE_DRIVER_IMAGE));
  DosboxOptions options;
  options.driveC = folder.path;
  options.commands = {"DCALL.EXE PROBEDRV.BIN", "DCALL.EXE PROBEDRV.BIN"};
  options.timeLimitSeconds = 30;
  DosboxResult result = runInDosbox(options);
  ASSERT_TRUE(result.started);
  ASSERT_FALSE(result.timedOut) << result.log;
  EXPECT_TRUE(result.logErrors.empty()) << result.log;
  for (const DosboxCommandResult& run : result.commands) {
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    // Initialised; the status word's address handed over and written by the driver; the
    // buffer's first word and its length handed over; stopped; terminated.
    EXPECT_EQ(run.output, "3=0000 5=0000 s=1234 6=ABCD s=03E8 8=0008 s=0000 9=0009\r\n");
  }
}

}  // namespace
