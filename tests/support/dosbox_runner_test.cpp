// The DOSBox harness itself: exit codes read back exactly, output kept per command, a hang
// killed at the time limit, and the log lines that report faults told from the ordinary.
#include <gtest/gtest.h>

#include "tests/support/dosbox_runner.h"
#include "tests/support/presentation_files.h"

namespace {

// A .COM program that writes "hi" and ends with `code`.
Bytes exitingProgram(uint8_t code) {
  return Bytes{0xB4, 0x40, 0xBB, 0x01, 0x00, 0xB9, 0x02, 0x00, 0xBA, 0x12, 0x01,  // write
               0xCD, 0x21, 0xB8, code, 0x4C, 0xCD, 0x21,                          // exit with the code
               'h',  'i'};
}

TEST(DosboxLog, FaultLinesAreToldFromTheOrdinary) {
  const std::string ordinary =
      "ALSA lib seq_hw.c:466:(snd_seq_hw_open) open /dev/snd/seq failed: No such file\n"
      "DOSBox version 0.74-3\n"
      "CONFIG:Loading primary settings from config file /tmp/x/clipshow.conf\n"
      "MIXER:No Sound Mode Selected.\n"
      "ALSA:Can't open sequencer\n"
      "MIDI:Opened device:none\n"
      "SHELL:Redirect output to ERRORS.TXT\n";
  EXPECT_TRUE(dosboxLogErrors(ordinary).empty());
  const char* const faults[] = {
      "Exit to error: DMA segbound wrapping (read): 8000:0 size 1000 [3] wrap 0",
      "Illegal Unhandled Interrupt Called 6",
  };
  for (const char* fault : faults) {
    std::vector<std::string> found = dosboxLogErrors(ordinary + fault + "\n");
    ASSERT_EQ(found.size(), 1u) << fault;
    EXPECT_EQ(found[0], fault);
  }
}

TEST(DosboxRunner, ExitCodesAndOutputOfEachCommandAndAHangKilled) {
  if (findDosbox().empty()) {
    GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox, or ./build.sh test)";
  }
  TempFolder folder;
  const uint8_t codes[] = {0, 1, 7, 255};
  DosboxOptions options;
  options.driveC = folder.path;
  for (uint8_t code : codes) {
    std::string name = "EXIT" + std::to_string(code) + ".COM";
    writeBytes(folder.path / name, exitingProgram(code));
    options.commands.push_back(name);
  }
  writeBytes(folder.path / "HANG.COM", Bytes{0xEB, 0xFE});  // jmp $
  options.commands.push_back("HANG.COM");
  options.timeLimitSeconds = 8;
  DosboxResult result = runInDosbox(options);
  ASSERT_TRUE(result.started);
  EXPECT_TRUE(result.timedOut);
  ASSERT_EQ(result.commands.size(), std::size(codes) + 1);
  for (size_t i = 0; i < std::size(codes); ++i) {
    EXPECT_TRUE(result.commands[i].finished);
    EXPECT_EQ(result.commands[i].exitCode, codes[i]);
    EXPECT_EQ(result.commands[i].output, "hi");
  }
  EXPECT_FALSE(result.commands.back().finished);
  EXPECT_EQ(result.commands.back().exitCode, -1);
}

}  // namespace
