// The DOS player core's FLI decoding on the emulated PC: FDUMP.EXE decodes every frame of
// each animation through the DOS machine layer and dumps screen and DAC after each; the
// host machine's decoding of the same file must give the same bytes, frame by frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/host/machine_host.h"
#include "player/fli.h"
#include "tests/pc/pc_session.h"
#include "tests/support/made_animation.h"
#include "tests/support/presentation_files.h"

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = CLIPSHOW_FIXTURES;
constexpr size_t DumpFrameBytes = ScreenBytes + PaletteBytes;

struct Animation {
  const char* dosName;
  const char* fixture;  // nullptr for the made one
};

// Every frame of `file` decoded on the host machine against the dump, from a black DAC as
// FDUMP starts.
void ExpectSameFrames(const Bytes& file, const Bytes& dump) {
  char name[] = "/tmp/clipshow-pc-fli-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  writeBytes(name, file);
  resetHostMachine();
  setVideoMode(VideoModeGraphics);
  std::memset(hostMachine.dac, 0, PaletteBytes);
  DosHandle handle = dosOpen(name);
  ASSERT_GE(handle, 0);
  FliHeader header;
  ASSERT_EQ(ReadFliHeader(handle, header), AnimOk);
  size_t frames = size_t(FliFrameCount(header));
  ASSERT_EQ(dump.size(), frames * DumpFrameBytes);
  for (size_t f = 0; f < frames; ++f) {
    ASSERT_EQ(ShowNextFrame(handle), AnimOk);
    const uint8_t* dos = dump.data() + f * DumpFrameBytes;
    ASSERT_EQ(std::memcmp(dos, hostMachine.screen, ScreenBytes), 0) << "screen of frame " << f + 1;
    ASSERT_EQ(std::memcmp(dos + ScreenBytes, hostMachine.dac, PaletteBytes), 0)
        << "DAC of frame " << f + 1;
  }
  dosClose(handle);
  ::unlink(name);
}

TEST(FrameDumpOnPc, EveryFrameMatchesTheHostDecoding) {
  if (!fs::is_directory(Fixtures / "fli")) GTEST_SKIP() << "no fixtures at " << Fixtures;
  const Animation animations[] = {
      {"LARGE.FLI", nullptr},
      {"ANN2.FLI", "animatorpro_ANN2.FLI"},
      {"BBALL.FLI", "flicdt_Bball.fli"},
      {"INTRO.FLI", "allegropas_intro.fli"},
      {"WARBEAT.FLI", "flicdt_warbeat.fli"},
      {"PACMAN.FLI", "flicdt_Pacman.fli"},
      {"PILLOW.FLI", "pillow_a.fli"},
  };
  for (const Animation& animation : animations) {
    SCOPED_TRACE(animation.dosName);
    Bytes fli = animation.fixture ? readBytes(Fixtures / "fli" / animation.fixture) : largeFrameAnimation();
    PcSetup setup;
    setup.files = {{"FDUMP.EXE", readBytes(CLIPSHOW_FRAME_DUMP_IMAGE)}, {animation.dosName, fli}};
    setup.program = "FDUMP.EXE";
    setup.tail = std::string(animation.dosName) + " DUMP.BIN";
    setup.keepFiles = {"DUMP.BIN"};
    PcOutcome run = RunOnPc(setup);
    ASSERT_TRUE(run.faults.empty()) << Describe(run);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.blocksLeft, 0u) << "frame bodies not released";
    ExpectSameFrames(fli, run.keptFiles.at(0));
  }
}

}  // namespace
