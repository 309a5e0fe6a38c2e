// The DOS machine layer against the host's: FDUMP.EXE decodes animations in DOSBox
// through the player core and dumps screen and palette after every frame; the same core
// on the host machine must give the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/host/machine_host.h"
#include "player/fli.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/made_animation.h"
#include "tests/support/presentation_files.h"

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = CLIPSHOW_FIXTURES;
// A dump has no header: each frame is its screen bytes followed directly by its palette bytes, so
// frame f starts at f * DumpFrameBytes.
constexpr size_t DumpFrameBytes = ScreenBytes + PaletteBytes;

struct Animation {
  const char* dosName;
  fs::path source;  // empty for the made one
};

// Decodes `file` on the host machine and compares every frame with the DOS dump.
void expectSameFrames(const fs::path& file, const Bytes& dump) {
  // hostMachine is shared by all the animations and a FLI frame may store only what changed, so
  // pixels or colours left by the animation before would show up as differences.
  resetHostMachine();
  setVideoMode(VideoModeGraphics);
  std::memset(hostMachine.dac, 0, PaletteBytes);  // as FDUMP starts
  DosHandle handle = dosOpen(file.c_str());
  ASSERT_GE(handle, 0);
  FliHeader header;
  // The header is read through the same handle that ShowNextFrame then reads from, so this has to
  // come before the first frame.
  ASSERT_EQ(ReadFliHeader(handle, header), AnimOk);
  size_t frames = size_t(FliFrameCount(header));
  // Catches missing or extra frames, and keeps every read in the loop below inside the dump.
  ASSERT_EQ(dump.size(), frames * DumpFrameBytes);
  for (size_t f = 0; f < frames; ++f) {
    // The call takes no frame number: it goes on from where the handle stands, so no frame can be
    // passed over. The first difference ends the comparison, because later frames build on this
    // one.
    ASSERT_EQ(ShowNextFrame(handle), AnimOk);
    const uint8_t* dos = dump.data() + f * DumpFrameBytes;
    ASSERT_EQ(std::memcmp(dos, hostMachine.screen, ScreenBytes), 0) << "screen of frame " << f;
    ASSERT_EQ(std::memcmp(dos + ScreenBytes, hostMachine.dac, PaletteBytes), 0) << "palette of frame " << f;
  }
  dosClose(handle);
}

TEST(FrameDumpInDosbox, EveryFrameMatchesTheHostDecoding) {
  if (findDosbox().empty()) {
    GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox, or ./build.sh test)";
  }
  if (!fs::is_directory(Fixtures / "fli")) GTEST_SKIP() << "no fixtures at " << Fixtures;

  const Animation animations[] = {
      {"LARGE.FLI", {}},
      {"ANN2.FLI", Fixtures / "fli" / "animatorpro_ANN2.FLI"},
      {"BBALL.FLI", Fixtures / "fli" / "flicdt_Bball.fli"},
      {"INTRO.FLI", Fixtures / "fli" / "allegropas_intro.fli"},
      {"WARBEAT.FLI", Fixtures / "fli" / "flicdt_warbeat.fli"},
      {"PACMAN.FLI", Fixtures / "fli" / "flicdt_Pacman.fli"},
  };
  TempFolder folder;
  writeBytes(folder.path / "FDUMP.EXE", readBytes(CLIPSHOW_FRAME_DUMP_IMAGE));
  DosboxOptions options;
  options.driveC = folder.path;
  for (size_t i = 0; i < std::size(animations); ++i) {
    const Animation& animation = animations[i];
    // The index ties an animation to its dump: ANN2.FLI is entry 1, so its command writes
    // DUMP1.BIN, which the loop after the session reads back.
    writeBytes(folder.path / animation.dosName,
               animation.source.empty() ? largeFrameAnimation() : readBytes(animation.source));
    options.commands.push_back("FDUMP.EXE " + std::string(animation.dosName) + " DUMP" + std::to_string(i) +
                               ".BIN");
  }
  DosboxResult result = runInDosbox(options);
  std::printf("DOSBox: %zu animations dumped in %.1f s\n", std::size(animations), result.seconds);
  // Without a session that started and ended in time there are no results worth comparing, so
  // these two stop the test.
  ASSERT_TRUE(result.started);
  ASSERT_FALSE(result.timedOut) << result.log;
  EXPECT_TRUE(result.logErrors.empty()) << result.log;

  for (size_t i = 0; i < std::size(animations); ++i) {
    SCOPED_TRACE(animations[i].dosName);
    const DosboxCommandResult& run = result.commands.at(i);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    Bytes dump = readBytes(folder.path / ("DUMP" + std::to_string(i) + ".BIN"));

    // A failed ASSERT in there returns from that function only, so the remaining animations are
    // still compared; the trace above names the one that failed.
    expectSameFrames(folder.path / animations[i].dosName, dump);
  }
}

}  // namespace
