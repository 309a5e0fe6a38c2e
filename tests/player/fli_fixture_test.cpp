// Real FLI files made by other tools, decoded frame by frame on the host machine and
// compared, through the palette, with ffmpeg's pictures of the same files.
//
// Alignment: the player reads the 128-byte header, then every frame record in the file,
// the ring frame after the last one included; ffmpeg, run with passthrough timing, gives
// one picture per frame record it accepts, empty frames included (it repeats the picture).
// So picture k is frame record k, except where ffmpeg refuses a frame: it rejects delta
// chunks whose first line is 200 or more and emits no picture for such a frame. For those
// frames the test computes the picture itself (such a chunk changes nothing) and takes
// ffmpeg's pictures for the others in order.
//
// Needs the fixtures folder (CLIPSHOW_FIXTURES) and ffmpeg (Debian package ffmpeg).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/machine_host.h"
#include "player/fli.h"
#include "tests/player/ffmpeg_frames.h"

namespace {

const std::string fixtures = CLIPSHOW_FIXTURES;

std::string fliPath(const std::string& name) { return fixtures + "/fli/" + name; }

bool fixturesPresent() {
  struct stat st;
  return stat((fixtures + "/fli").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

#define REQUIRE_FIXTURES()                       \
  if (!fixturesPresent())                        \
  GTEST_SKIP() << "fixtures folder " << fixtures \
               << "/fli is absent; set CLIPSHOW_FIXTURES to the folder of real FLI files"

#define REQUIRE_FFMPEG()  \
  if (!ffmpegAvailable()) \
  GTEST_SKIP() << "ffmpeg is not installed; install it with: sudo apt-get install ffmpeg"

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t u32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}
uint16_t u16(const std::vector<uint8_t>& d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }

// The test's own reading of the frame records: for each, whether ffmpeg refuses it, and
// whether it holds nothing but chunks that change nothing (deltas from line 200 on).
struct RecordInfo {
  bool refusedByFfmpeg = false;
  bool changesNothing = true;
};

std::vector<RecordInfo> scanRecords(const std::vector<uint8_t>& file) {
  std::vector<RecordInfo> records;
  size_t at = 128;
  while (at + 16 <= file.size()) {
    uint32_t size = u32(file, at);
    int16_t chunks = int16_t(u16(file, at + 6));
    RecordInfo info;
    size_t c = at + 16;
    for (int i = 0; i < chunks && c + 8 <= at + size; ++i) {
      uint32_t chunkSize = u32(file, c);
      uint16_t type = u16(file, c + 4);
      bool lateDelta = type == ChunkLineDelta && u16(file, c + 6) >= 200;
      if (lateDelta)
        info.refusedByFfmpeg = true;
      else
        info.changesNothing = false;
      c += chunkSize;
    }
    records.push_back(info);
    at += size;
  }
  return records;
}

// The picture the display shows: each pixel's colour, 6-bit components scaled to 8 bits as
// ffmpeg scales FLI palettes.
std::vector<uint8_t> displayRgb() {
  std::vector<uint8_t> rgb(RgbFrameBytes);
  for (int p = 0; p < ScreenBytes; ++p) {
    const uint8_t* colour = hostMachine.dac + hostMachine.screen[p] * 3;
    for (int k = 0; k < 3; ++k) rgb[p * 3 + k] = uint8_t(colour[k] << 2 | colour[k] >> 4);
  }
  return rgb;
}

// "" when equal, else where the first difference lies.
std::string compareFrames(const uint8_t* want, const std::vector<uint8_t>& got) {
  if (std::memcmp(want, got.data(), RgbFrameBytes) == 0) return "";
  int differing = 0, first = -1;
  for (int p = 0; p < ScreenBytes; ++p) {
    if (std::memcmp(want + p * 3, got.data() + p * 3, 3) == 0) continue;
    if (first < 0) first = p;
    ++differing;
  }
  char text[160];
  std::snprintf(text, sizeof text, "%d pixels differ, first at x %d y %d: want %02x%02x%02x got %02x%02x%02x",
                differing, first % 320, first / 320, want[first * 3], want[first * 3 + 1],
                want[first * 3 + 2], got[first * 3], got[first * 3 + 1], got[first * 3 + 2]);
  return text;
}

class FliFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(FliFixture, EveryFrameMatchesFfmpeg) {
  REQUIRE_FIXTURES();
  REQUIRE_FFMPEG();
  const std::string path = fliPath(GetParam());
  std::vector<uint8_t> file = readFile(path);
  ASSERT_GT(file.size(), 128u) << path;
  std::vector<RecordInfo> records = scanRecords(file);
  FfmpegFrames reference = ffmpegDecode(path);
  ASSERT_EQ(reference.error, "");
  size_t refused = 0;
  for (const RecordInfo& r : records) refused += r.refusedByFfmpeg;
  ASSERT_EQ(reference.count() + refused, records.size())
      << "ffmpeg gave a picture count that does not line up with the frame records";

  resetHostMachine();
  setVideoMode(VideoModeGraphics);
  std::memset(hostMachine.dac, 0, PaletteBytes);  // ffmpeg's palette starts black
  DosHandle handle = dosOpen(path.c_str());
  ASSERT_GE(handle, 0);
  FliHeader header;
  ASSERT_EQ(ReadFliHeader(handle, header), AnimOk);
  EXPECT_EQ(size_t(FliFrameCount(header)) + 1, records.size()) << "frames and the ring frame";

  std::vector<uint8_t> previous = displayRgb();
  size_t next = 0;
  for (size_t k = 0; k < records.size(); ++k) {
    ASSERT_EQ(ShowNextFrame(handle), AnimOk) << "frame record " << k;
    std::vector<uint8_t> shown = displayRgb();
    if (records[k].refusedByFfmpeg) {
      ASSERT_TRUE(records[k].changesNothing) << "frame record " << k << " needs a reference";
      EXPECT_EQ(compareFrames(previous.data(), shown), "") << "frame record " << k;
    } else {
      EXPECT_EQ(compareFrames(reference.frame(next), shown), "") << "frame record " << k;
      ++next;
    }
    previous = std::move(shown);
  }
  EXPECT_EQ(ShowNextFrame(handle), AnimTooShort) << "nothing behind the last record";
  EXPECT_EQ(hostMachine.blocksInUse, 0u);
  dosClose(handle);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FliFixture,
                         ::testing::Values("allegropas_intro.fli", "animatorpro_ANN2.FLI", "flicdt_Bball.fli",
                                           "flicdt_Pacman.fli", "flicdt_warbeat.fli", "pillow_a.fli"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(FliFixtureFiles, AnFlcIsRefusedAsTheWrongTypeOfFile) {
  REQUIRE_FIXTURES();
  resetHostMachine();
  DosHandle handle = dosOpen(fliPath("pillow_2422.flc").c_str());
  ASSERT_GE(handle, 0);
  FliHeader header;
  EXPECT_EQ(ReadFliHeader(handle, header), AnimNotFli);
  dosClose(handle);
}

}  // namespace
