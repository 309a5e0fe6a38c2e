// The FLI writer's files read back by the player core on the host machine: after every
// frame the screen and the DAC are the picture written, hold frames keep the last, the ring
// frame brings back the first, and each frame takes the chunk kind that is smallest for it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "convert/fli_writer.h"
#include "media/media_info.h"
#include "platform/host/machine_host.h"
#include "player/fli.h"
#include "tests/support/fli_builder.h"

namespace {

FliPicture solid(uint8_t index) {
  FliPicture p;
  p.pixels.assign(FliPixels, index);
  for (int i = 0; i < 768; ++i) p.palette[i] = uint8_t((i * 7) % 64);
  return p;
}

FliPicture noise(uint32_t seed, int levels = 256) {
  std::mt19937 random(seed);
  FliPicture p = solid(0);
  for (uint8_t& px : p.pixels) px = uint8_t(random() % levels);
  return p;
}

// Stripes and blocks: long runs, short runs and literals in every line.
FliPicture drawing(int shift) {
  FliPicture p = solid(3);
  for (uint32_t y = 0; y < FliHeight; ++y)
    for (uint32_t x = 0; x < FliWidth; ++x) {
      uint32_t at = y * FliWidth + x;
      if ((x + shift) % 40 < 3) p.pixels[at] = uint8_t(y);
      if (x > 100 && x < 180 && y > 50 && y < 90) p.pixels[at] = uint8_t(x * y + shift);
    }
  return p;
}

// The chunk types of a frame record, in order.
std::vector<uint16_t> chunkTypes(const std::vector<uint8_t>& record) {
  std::vector<uint16_t> types;
  size_t at = 16;
  for (int i = 0; i < (record[6] | record[7] << 8); ++i) {
    uint32_t size = record[at] | record[at + 1] << 8 | record[at + 2] << 16 | uint32_t(record[at + 3]) << 24;
    types.push_back(uint16_t(record[at + 4] | record[at + 5] << 8));
    at += size;
  }
  EXPECT_EQ(at, record.size());
  return types;
}

// Plays the whole file through ShowNextFrame, checking each picture, the hold frames (the
// last picture again, from a frame of 16 bytes), then the ring frame.
void expectPlaysBack(const std::vector<FliPicture>& pictures, uint16_t speed, FliPacking packing,
                     uint16_t holdFrames = 0) {
  std::vector<uint8_t> file = writeFli(pictures, speed, packing, holdFrames);
  FliInfo info = inspectFli(file.data(), file.size());
  EXPECT_EQ(info.headerFrames, pictures.size() + holdFrames);
  EXPECT_EQ(info.framesFound, pictures.size() + holdFrames + 1);
  EXPECT_EQ(info.speed, speed);
  EXPECT_EQ(info.firstFrameTooLarge, -1);
  EXPECT_EQ(info.firstDamagedFrame, -1);
  resetHostMachine();
  std::memset(hostMachine.screen, 0xA5, ScreenBytes);  // what an earlier animation left
  TempFile temp(file);
  DosHandle handle = dosOpen(temp.path.c_str());
  ASSERT_GE(handle, 0);
  FliHeader header;
  ASSERT_EQ(ReadFliHeader(handle, header), AnimOk);
  size_t at = 128;
  for (size_t i = 0; i <= pictures.size() + holdFrames; ++i) {
    SCOPED_TRACE(i);
    size_t shown = i < pictures.size() ? i : i < pictures.size() + holdFrames ? pictures.size() - 1 : 0;
    const FliPicture& expected = pictures[shown];
    uint32_t size = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24;
    if (i >= pictures.size() && i < pictures.size() + holdFrames) {
      EXPECT_EQ(size, 16u) << "a hold frame has no chunk";
    }
    at += size;
    ASSERT_EQ(ShowNextFrame(handle), AnimOk);
    ASSERT_EQ(std::memcmp(hostMachine.screen, expected.pixels.data(), FliPixels), 0);
    ASSERT_EQ(std::memcmp(hostMachine.dac, expected.palette.data(), 768), 0);
  }
  dosClose(handle);
}

TEST(FliWriter, PlaysBackPictureForPicture) {
  FliPicture paletteOnly = drawing(0);
  paletteOnly.palette[3 * 200] = 63;
  paletteOnly.palette[3 * 201 + 2] = 1;
  FliPicture farApart = drawing(0);
  farApart.pixels[10 * FliWidth + 0] = 250;  // a change at both ends of a line: a skip of 318
  farApart.pixels[10 * FliWidth + 319] = 251;
  FliPicture longRun = drawing(0);
  std::memset(longRun.pixels.data() + 20 * FliWidth, 9, 3 * FliWidth);
  struct Case {
    const char* name;
    std::vector<FliPicture> pictures;
  } cases[] = {
      {"one picture", {drawing(0)}},
      {"moving stripes", {drawing(0), drawing(1), drawing(2), drawing(5), drawing(40)}},
      {"the same picture twice", {drawing(0), drawing(0)}},
      {"black", {drawing(0), solid(0), drawing(0)}},
      {"only the palette changes", {drawing(0), paletteOnly}},
      {"changes at both ends of a line", {drawing(0), farApart}},
      {"long runs", {drawing(0), longRun}},
      {"noise, which no packet shortens", {noise(1), noise(2), drawing(0), noise(3, 4)}},
  };
  for (const Case& c : cases) {
    for (FliPacking packing : {FliPacking::Smallest, FliPacking::QuickToPlay}) {
      for (uint16_t hold : {0, 1, 3}) {
        SCOPED_TRACE(std::string(c.name) + (packing == FliPacking::Smallest ? ", smallest" : ", quick to play") +
                     ", " + std::to_string(hold) + " hold frames");
        expectPlaysBack(c.pictures, 5, packing, hold);
      }
    }
  }
}

TEST(FliWriter, EachFrameTakesItsSmallestChunk) {
  FliPicture first = drawing(0);
  FliPicture moved = first;
  for (int x = 0; x < 30; ++x) moved.pixels[100 * FliWidth + 150 + x] = uint8_t(x);
  // The first frame: the whole palette and a byte run.
  EXPECT_EQ(chunkTypes(fliFrameRecord(nullptr, first)), (std::vector<uint16_t>{ChunkColourMap, ChunkByteRun}));
  // A small change: no colours, a line delta.
  EXPECT_EQ(chunkTypes(fliFrameRecord(&first, moved)), (std::vector<uint16_t>{ChunkLineDelta}));
  // Nothing changed: an empty frame.
  std::vector<uint8_t> same = fliFrameRecord(&first, first);
  EXPECT_EQ(same.size(), 16u);
  // A moving picture: a byte run where it is smaller than the delta.
  EXPECT_EQ(chunkTypes(fliFrameRecord(&first, drawing(1))), (std::vector<uint16_t>{ChunkByteRun}));
  // All black: the black chunk (the palette is the same).
  EXPECT_EQ(chunkTypes(fliFrameRecord(&first, solid(0))), (std::vector<uint16_t>{ChunkBlack}));
  // Noise: a copy, which keeps the body within what the player holds.
  std::vector<uint8_t> copy = fliFrameRecord(nullptr, noise(7));
  EXPECT_EQ(chunkTypes(copy), (std::vector<uint16_t>{ChunkColourMap, ChunkCopy}));
  EXPECT_LE(copy.size() - 16, FliInfo::playerFrameBody);
  // A palette change of two entries carries those two only: 2 packets of 1 colour.
  FliPicture two = first;
  two.palette[3 * 10] ^= 1;
  two.palette[3 * 200] ^= 1;
  std::vector<uint8_t> record = fliFrameRecord(&first, two);
  EXPECT_EQ(chunkTypes(record), (std::vector<uint16_t>{ChunkColourMap}));
  EXPECT_EQ(record.size(), 16u + 6 + 2 + 2 * (2 + 3));
}

// Packed quick to play, a line of short changes a few pixels apart is one literal packet
// rather than many; packed smallest it is the packets that take the fewest bytes.
TEST(FliWriter, QuickToPlayTakesFewerPackets) {
  FliPicture first = drawing(0);
  FliPicture changed = first;
  for (int x = 0; x < 60; x += 4) changed.pixels[120 * FliWidth + 40 + x] ^= 0x55;
  std::vector<uint8_t> smallest = fliFrameRecord(&first, changed, FliPacking::Smallest);
  std::vector<uint8_t> quick = fliFrameRecord(&first, changed, FliPacking::QuickToPlay);
  // Line delta data: first line, line count, then the line's packet count.
  EXPECT_EQ(smallest[16 + 6 + 4], 15);
  EXPECT_EQ(quick[16 + 6 + 4], 1);
  EXPECT_GT(quick.size(), smallest.size());
}

}  // namespace
