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
#include "tests/support/fli_builder.h"
#include "tests/support/made_animation.h"
#include "tests/support/presentation_files.h"

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = CLIPSHOW_FIXTURES;
constexpr size_t DumpFrameBytes = ScreenBytes + PaletteBytes;

struct Animation {
  const char* dosName;
  const char* fixture;  // nullptr for the large made one, "edge" for the other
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
    ASSERT_EQ(std::memcmp(dos + ScreenBytes, hostMachine.dac, PaletteBytes), 0) << "DAC of frame " << f + 1;
  }
  dosClose(handle);
  ::unlink(name);
}

// Frames whose packets the fast loops must hand to the careful one: runs over the screen's
// end, skips past it, byte runs that run on across lines and off the bottom, chunks cut
// at every byte of their last packets, colour maps past the last register or cut short.
Bytes EdgeAnimation() {
  std::vector<Bytes> frames;
  auto delta = [](uint16_t line, uint16_t lines, const Bytes& packets) {
    Bytes data;
    appendU16(data, line);
    appendU16(data, lines);
    return data + packets;
  };
  Bytes copy127 = {0, 127};
  for (int i = 0; i < 127; ++i) copy127.push_back(uint8_t(i * 3 + 1));
  // Lines 197 to 199: big fills, big skips, a copy of 127, a zero count, odd lengths.
  Bytes bottom = delta(197, 5,
                       Bytes{3, 255, 0x80, 7, 0, 0, 255, 0x81, 9} + Bytes{4} + Bytes{250, 0x83, 5, 0, 0} +
                           copy127 + Bytes{255, 0xFF, 6} + Bytes{2, 200, 0x80, 8, 255, 127});
  for (int i = 0; i < 127; ++i) bottom.push_back(uint8_t(200 - i));
  frames.push_back(frame({chunk(ChunkLineDelta, bottom)}));
  // A byte run of 200 lines, each three fills of 127 and a copy of 3: every line runs on
  // into the next and the last off the screen.
  Bytes run;
  for (int line = 0; line < 200; ++line) {
    run.push_back(4);
    for (int p = 0; p < 3; ++p) run.insert(run.end(), {127, uint8_t(line + p)});
    run.insert(run.end(), {0xFD, 1, 2, uint8_t(line)});
  }
  frames.push_back(frame({chunk(ChunkByteRun, run)}));
  // The same delta cut at each of its last 140 bytes, a colour map after it so that the
  // chunk's end is not the body's.
  Bytes lines = delta(10, 3,
                      Bytes{2, 5, 0x90, 3, 1, 127} + Bytes(127, 0x55) + Bytes{1} + Bytes{0, 0xFE, 9} +
                          Bytes{1, 0, 4, 1, 2, 3, 4});
  Bytes colours;
  appendU16(colours, 2);
  colours.insert(colours.end(), {250, 10});
  for (int i = 0; i < 30; ++i) colours.push_back(uint8_t(i * 7));
  colours.insert(colours.end(), {0, 0});
  for (size_t cut = 0; cut < 140 && cut < lines.size(); ++cut) {
    Bytes data(lines.begin(), lines.end() - long(cut));
    Bytes cutColours(colours.begin(), colours.end() - long(cut % 5));
    frames.push_back(frame({chunk(ChunkLineDelta, data), chunk(ChunkColourMap, cutColours)}));
  }
  // A byte run cut the same way, its lines starting at the screen's top.
  Bytes shortRun = Bytes{2, 0x81} + Bytes(127, 0x21) + Bytes{5, 9} + Bytes{3, 2, 7, 0xFE, 1, 2, 0x80, 4};
  for (size_t cut = 0; cut < 20; ++cut) {
    Bytes data(shortRun.begin(), shortRun.end() - long(cut));
    frames.push_back(frame({chunk(ChunkByteRun, data), chunk(0x55, Bytes{1, 2, 3})}));
  }
  Bytes file = fliHeader(FliMagic, int16_t(frames.size()), 1);
  for (const Bytes& f : frames) file = file + f;
  return file;
}

TEST(FrameDumpOnPc, EveryFrameMatchesTheHostDecoding) {
  if (!fs::is_directory(Fixtures / "fli")) GTEST_SKIP() << "no fixtures at " << Fixtures;
  const Animation animations[] = {
      {"LARGE.FLI", nullptr},
      {"EDGE.FLI", "edge"},
      {"ANN2.FLI", "animatorpro_ANN2.FLI"},
      {"BBALL.FLI", "flicdt_Bball.fli"},
      {"INTRO.FLI", "allegropas_intro.fli"},
      {"WARBEAT.FLI", "flicdt_warbeat.fli"},
      {"PACMAN.FLI", "flicdt_Pacman.fli"},
      {"PILLOW.FLI", "pillow_a.fli"},
  };
  for (const Animation& animation : animations) {
    SCOPED_TRACE(animation.dosName);
    Bytes fli = !animation.fixture ? largeFrameAnimation()
                : std::strcmp(animation.fixture, "edge") == 0
                    ? EdgeAnimation()
                    : readBytes(Fixtures / "fli" / animation.fixture);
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
