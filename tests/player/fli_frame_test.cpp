// Frames made byte by byte for what the real files never show: the rarer chunk kinds,
// the edge counts, damaged and short records, and data that reaches past the screen or
// its chunk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "platform/host/machine_recorder.h"
#include "player/fli.h"
#include "tests/support/fli_builder.h"

namespace {

class FliFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    resetHostMachine();
    std::memset(hostMachine.screen, 0x55, ScreenBytes);
    std::memcpy(screenBefore, hostMachine.screen, ScreenBytes);
    std::memcpy(dacBefore, hostMachine.dac, PaletteBytes);
  }

  // Shows every frame of `records` from a real file, stopping at the first failure.
  std::vector<AnimStatus> show(const Bytes& records, int frames) {
    TempFile file(records);
    DosHandle handle = dosOpen(file.path.c_str());
    EXPECT_GE(handle, 0);
    std::vector<AnimStatus> statuses;
    for (int i = 0; i < frames; ++i) {
      statuses.push_back(ShowNextFrame(handle));
      if (statuses.back() != AnimOk) break;
    }
    position = int32_t(hostFilePosition(handle));
    dosClose(handle);
    EXPECT_EQ(hostMachine.blocksInUse, 0u) << "a frame's block was not released";
    return statuses;
  }

  AnimStatus showOne(const Bytes& record) { return show(record, 1).front(); }

  uint8_t& pixel(int x, int y) { return hostMachine.screen[y * 320 + x]; }
  bool screenUnchanged() { return std::memcmp(screenBefore, hostMachine.screen, ScreenBytes) == 0; }
  bool dacUnchanged() { return std::memcmp(dacBefore, hostMachine.dac, PaletteBytes) == 0; }
  // Screen offsets whose byte differs from before the frame.
  std::vector<int> changedOffsets() {
    std::vector<int> changed;
    for (int i = 0; i < ScreenBytes; ++i)
      if (hostMachine.screen[i] != screenBefore[i]) changed.push_back(i);
    return changed;
  }

  uint8_t screenBefore[ScreenBytes];
  uint8_t dacBefore[PaletteBytes];
  int32_t position = 0;
};

Bytes colourMap(std::initializer_list<Bytes> packets) {
  Bytes data;
  appendU16(data, uint16_t(packets.size()));
  for (const Bytes& p : packets) data = data + p;
  return chunk(ChunkColourMap, data);
}

// One colour map packet: skip, count byte, then `colours` colours of (c, c + 1, c + 2).
Bytes colourPacket(uint8_t skip, uint8_t countByte, int colours, uint8_t first) {
  Bytes p = {skip, countByte};
  for (int i = 0; i < colours; ++i) {
    uint8_t c = uint8_t(first + i);
    p.insert(p.end(), {uint8_t(c & 63), uint8_t((c + 1) & 63), uint8_t((c + 2) & 63)});
  }
  return p;
}

Bytes lineDelta(uint16_t firstLine, uint16_t lines, const Bytes& lineData) {
  Bytes data;
  appendU16(data, firstLine);
  appendU16(data, lines);
  return chunk(ChunkLineDelta, data + lineData);
}

// A byte run of 200 lines, each given by `line(y)`.
template <typename Line>
Bytes byteRun(Line line) {
  Bytes data;
  for (int y = 0; y < 200; ++y) data = data + line(y);
  return chunk(ChunkByteRun, data);
}

TEST_F(FliFrame, BlackClearsTheScreenAndCopyFillsItInOrder) {
  Bytes picture(64000);
  for (int i = 0; i < 64000; ++i) picture[i] = uint8_t(i * 7 + i / 320);
  EXPECT_EQ(showOne(frame({chunk(ChunkBlack, {})})), AnimOk);
  EXPECT_EQ(changedOffsets().size(), 64000u);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(hostMachine.screen[i], 0) << i;

  EXPECT_EQ(showOne(frame({chunk(ChunkCopy, picture)})), AnimOk);
  EXPECT_EQ(0, std::memcmp(hostMachine.screen, picture.data(), 64000));
  // A black chunk after a copy in the same frame wins: chunks apply in the order stored.
  EXPECT_EQ(showOne(frame({chunk(ChunkCopy, picture), chunk(ChunkBlack, {})})), AnimOk);
  EXPECT_EQ(hostMachine.screen[12345], 0);
  EXPECT_TRUE(dacUnchanged());
}

TEST_F(FliFrame, ACopyChunkShorterThanTheScreenCopiesWhatItHolds) {
  Bytes part(101, 9);
  EXPECT_EQ(showOne(frame({chunk(ChunkCopy, part)})), AnimOk);
  std::vector<int> changed = changedOffsets();
  ASSERT_EQ(changed.size(), 101u);
  EXPECT_EQ(changed.back(), 100);
}

TEST_F(FliFrame, ChunksOfOtherKindsAreSkippedByTheirSize) {
  Bytes junk(37, 16);  // would paint the screen if it were read as a copy chunk
  Bytes record = frame({chunk(14, junk), chunk(99, junk), chunk(0, {}), chunk(ChunkBlack, {})});
  EXPECT_EQ(showOne(record), AnimOk);
  EXPECT_EQ(changedOffsets().size(), 64000u);
  EXPECT_EQ(pixel(0, 0), 0);
  EXPECT_TRUE(dacUnchanged());
}

TEST_F(FliFrame, ColourMapPacketsSkipAndRunOn) {
  // Skip 0 count 5, then skip 10 count 2: colours 0-4 and 15-16.
  EXPECT_EQ(showOne(frame({colourMap({colourPacket(0, 5, 5, 10), colourPacket(10, 2, 2, 40)})})), AnimOk);
  for (int c = 0; c < 256; ++c) {
    bool set = c <= 4 || c == 15 || c == 16;
    uint8_t first = c <= 4 ? uint8_t(10 + c) : uint8_t(40 + c - 15);
    for (int k = 0; k < 3; ++k) {
      uint8_t want = set ? uint8_t((first + k) & 63) : dacBefore[c * 3 + k];
      ASSERT_EQ(hostMachine.dac[c * 3 + k], want) << "colour " << c;
    }
  }
  EXPECT_TRUE(screenUnchanged());
}

TEST_F(FliFrame, ColourMapCountsOfZeroAndMapsPastTheLastColour) {
  // A count byte of 0 sets all 256 colours.
  EXPECT_EQ(showOne(frame({colourMap({colourPacket(0, 0, 256, 0)})})), AnimOk);
  for (int c = 0; c < 256; ++c) ASSERT_EQ(hostMachine.dac[c * 3], c & 63) << c;
  // A packet count of 0 changes nothing.
  std::memcpy(dacBefore, hostMachine.dac, PaletteBytes);
  EXPECT_EQ(showOne(frame({colourMap({})})), AnimOk);
  EXPECT_TRUE(dacUnchanged());
  // Colours beyond 255 are not wrapped onto colour 0.
  EXPECT_EQ(showOne(frame({colourMap({colourPacket(250, 10, 10, 1), colourPacket(0, 1, 1, 50)})})), AnimOk);
  EXPECT_EQ(hostMachine.dac[250 * 3], 1);
  EXPECT_EQ(hostMachine.dac[255 * 3], 6);
  EXPECT_EQ(0, std::memcmp(hostMachine.dac, dacBefore, 250 * 3));
  // Components above 63 keep their low 6 bits, as the DAC does.
  EXPECT_EQ(showOne(frame({colourMap({Bytes{7, 1, 64 + 5, 255, 63}})})), AnimOk);
  EXPECT_EQ(hostMachine.dac[21], 5);
  EXPECT_EQ(hostMachine.dac[22], 63);
  EXPECT_EQ(hostMachine.dac[23], 63);
}

TEST_F(FliFrame, LineDeltaPackets) {
  // Line 3: skip 5 and copy 0 bytes (a skip extender), skip 3 and copy 2 bytes, skip 1
  // and repeat 7 four times. Line 4: no packets. Line 5: skip 255 + 63, copy 4 across
  // the end of the line into the next. The bytes behind the third line are not read.
  Bytes lines = {3, 5,   0, 3,  2, 0xA1, 0xA2, 1,    0xFC, 7,  //
                 0,                                            //
                 2, 255, 0, 63, 4, 0xB1, 0xB2, 0xB3, 0xB4};
  Bytes record = frame({lineDelta(3, 3, lines + Bytes{1, 63, 0xFF, 200})});
  EXPECT_EQ(showOne(record), AnimOk);
  std::vector<int> want = {960 + 8,  960 + 9,    960 + 11,   960 + 12, 960 + 13,
                           960 + 14, 1600 + 318, 1600 + 319, 1920,     1921};
  EXPECT_EQ(changedOffsets(), want);
  EXPECT_EQ(pixel(8, 3), 0xA1);
  EXPECT_EQ(pixel(9, 3), 0xA2);
  EXPECT_EQ(pixel(11, 3), 7);
  EXPECT_EQ(pixel(14, 3), 7);
  EXPECT_EQ(pixel(318, 5), 0xB1);
  EXPECT_EQ(pixel(1, 6), 0xB4);
}

TEST_F(FliFrame, ByteRunPackets) {
  // Line 0: repeat 9 three times, then 0 repeats of 4 (the value byte is still taken),
  // then copy two bytes. Every other line: 320 bytes of 2 in three runs.
  Bytes record = frame({byteRun([](int y) {
    if (y == 0) return Bytes{3, 3, 9, 0, 4, 0xFE, 0xC1, 0xC2};
    return Bytes{3, 127, 2, 127, 2, 66, 2};
  })});
  EXPECT_EQ(showOne(record), AnimOk);
  EXPECT_EQ(pixel(0, 0), 9);
  EXPECT_EQ(pixel(2, 0), 9);
  EXPECT_EQ(pixel(3, 0), 0xC1);
  EXPECT_EQ(pixel(4, 0), 0xC2);
  EXPECT_EQ(pixel(5, 0), 0x55);
  EXPECT_EQ(pixel(319, 0), 0x55);
  for (int i = 320; i < 64000; ++i) ASSERT_EQ(hostMachine.screen[i], 2) << i;
}

TEST_F(FliFrame, EmptyFramesChangeNothingAndKeepTheirPlace) {
  Bytes header16 = frameWith(16, FrameMagic, 3, {});  // a chunk count but no body
  Bytes noChunks = frameWith(16 + 20, FrameMagic, 0, Bytes(20, 13));
  Bytes negative = frameWith(16 + 6, FrameMagic, -1, chunk(ChunkBlack, {}));
  Bytes last = frame({chunk(ChunkCopy, Bytes(64000, 1))});
  uint32_t retraces = hostMachine.retraces;
  std::vector<AnimStatus> statuses = show(header16 + noChunks + negative, 3);
  EXPECT_EQ(statuses, (std::vector<AnimStatus>{AnimOk, AnimOk, AnimOk}));
  EXPECT_TRUE(screenUnchanged());
  EXPECT_TRUE(dacUnchanged());
  EXPECT_EQ(position, int32_t(16 + 36 + 22)) << "each frame leaves the handle at the next";
  // A frame with a body waits for one retrace before its chunks; one of size 16 does not.
  EXPECT_EQ(hostMachine.retraces - retraces, 2u);
  EXPECT_EQ(show(header16 + noChunks + last, 3).back(), AnimOk);
  EXPECT_EQ(pixel(100, 100), 1);
}

TEST_F(FliFrame, EachFrameIsDrawnAfterItsRetraceBegins) {
  // The display sees a frame's colours and pixels only at the retrace after the one the
  // frame waited for: nothing is written before that wait.
  Bytes first = frame({colourMap({colourPacket(0, 1, 1, 40)}), chunk(ChunkBlack, {})});
  Bytes second = frame({chunk(ChunkCopy, Bytes(64000, 3))});
  startRecorder(true);
  EXPECT_EQ(show(first + second, 2), (std::vector<AnimStatus>{AnimOk, AnimOk}));
  stopRecorder();
  const auto& shots = machineRecorder.snapshots;
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(0, std::memcmp(shots[0].screen.data(), screenBefore, ScreenBytes));
  EXPECT_EQ(0, std::memcmp(shots[0].dac, dacBefore, PaletteBytes));
  EXPECT_EQ(shots[1].screen[0], 0);
  EXPECT_EQ(shots[1].dac[0], 40);
  EXPECT_EQ(shots[1].dacDataWrites, 3u);
  EXPECT_EQ(shots[2].screen[0], 3);
  EXPECT_EQ(shots[2].dacDataWrites, 0u);
}

TEST_F(FliFrame, DamagedAndShortRecordsLeaveTheScreenAlone) {
  Bytes good = frame({chunk(ChunkBlack, {})});
  struct Case {
    const char* what;
    Bytes records;
    AnimStatus status;
  };
  Bytes badMagic = good;
  badMagic[4] = 0xFB;
  Bytes huge = frameWith(16 + 65536, FrameMagic, 1, Bytes(65536, 0));
  const Case cases[] = {
      {"bad magic", badMagic, AnimDamaged},
      {"size below the header", frameWith(15, FrameMagic, 1, chunk(ChunkBlack, {})), AnimDamaged},
      {"body above 65,535 bytes", huge, AnimDamaged},
      {"header cut short", Bytes(good.begin(), good.begin() + 10), AnimTooShort},
      {"no header at all", Bytes{}, AnimTooShort},
      {"body cut short", Bytes(good.begin(), good.end() - 1), AnimTooShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(showOne(c.records), c.status);
    EXPECT_TRUE(screenUnchanged());
    EXPECT_TRUE(dacUnchanged());
  }
}

TEST_F(FliFrame, NoMemoryForTheBody) {
  hostMachine.heapFree = 64;
  EXPECT_EQ(showOne(frame({chunk(ChunkCopy, Bytes(100, 1))})), AnimNoMemory);
  EXPECT_TRUE(screenUnchanged());
  EXPECT_EQ(hostMachine.heapFree, 64u);
}

TEST_F(FliFrame, DataPastTheScreenIsClipped) {
  // Line 199: skip 250, then 127 copied bytes and a run of 128: all but 70 bytes would
  // land behind the screen. Runs of far skips must not wrap round to the top either.
  Bytes line199 = Bytes{2, 250, 127} + Bytes(127, 0xD1) + Bytes{0, 0x80, 0xD2};
  Bytes farSkips = {200, 0x81, 0xD3};
  for (int i = 0; i < 254; ++i) farSkips.insert(farSkips.end(), {255, 0x81, 0xD3});
  farSkips.insert(farSkips.begin(), 255);  // 255 packets on line 198
  Bytes record = frame({lineDelta(198, 2, farSkips + line199)});
  EXPECT_EQ(showOne(record), AnimOk);
  std::vector<int> changed = changedOffsets();
  ASSERT_FALSE(changed.empty());
  EXPECT_GE(changed.front(), 198 * 320);
  EXPECT_EQ(changed.back(), 63999);
  EXPECT_EQ(pixel(319, 199), 0xD1);
  EXPECT_TRUE(dacUnchanged()) << "the DAC lies right behind the host's screen";

  // A byte run whose lines all run 1,016 bytes long fills the screen and no further.
  EXPECT_EQ(showOne(frame({byteRun([](int) {
              Bytes l = {8};
              for (int i = 0; i < 8; ++i) l.insert(l.end(), {127, 0xE1});
              return l;
            })})),
            AnimOk);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(hostMachine.screen[i], 0xE1) << i;
  EXPECT_TRUE(dacUnchanged());
}

TEST_F(FliFrame, LineDeltaLinesPastTheScreenAreNotFollowed) {
  // A line count running past line 199, a first line of 200 with no lines (as real files
  // have), and a line count of 0.
  Bytes oneByteLine = {1, 0, 1, 0x77};
  Bytes many;
  for (int i = 0; i < 60; ++i) many = many + oneByteLine;
  EXPECT_EQ(showOne(frame({lineDelta(150, 60, many), lineDelta(200, 0, {}), lineDelta(10, 0, oneByteLine)})),
            AnimOk);
  std::vector<int> changed = changedOffsets();
  ASSERT_EQ(changed.size(), 50u);
  EXPECT_EQ(changed.front(), 150 * 320);
  EXPECT_EQ(changed.back(), 199 * 320);
  EXPECT_TRUE(dacUnchanged());
}

TEST_F(FliFrame, ChunkDataEndsAtItsChunk) {
  // A delta whose last packet asks for 100 bytes with 3 left in its chunk copies those 3;
  // the colour map behind it is still found by the delta's size.
  Bytes delta = lineDelta(0, 1, Bytes{1, 0, 100, 0x31, 0x32, 0x33});
  Bytes map = colourMap({colourPacket(1, 1, 1, 20)});
  EXPECT_EQ(showOne(frame({delta, map})), AnimOk);
  EXPECT_EQ(changedOffsets(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(hostMachine.dac[3], 20);

  // A colour map that claims more colours than it holds sets only the complete ones.
  SetUp();
  EXPECT_EQ(showOne(frame({colourMap({Bytes{0, 3, 1, 2, 3, 4, 5}})})), AnimOk);
  EXPECT_EQ(hostMachine.dac[0], 1);
  EXPECT_EQ(0, std::memcmp(hostMachine.dac + 3, dacBefore + 3, PaletteBytes - 3));
}

TEST_F(FliFrame, ChunkSizesThatLeaveTheBodyEndTheWalk) {
  // A chunk claiming more than the body holds is read up to the body's end and is the
  // last, even where the low 16 bits of its size would land on another chunk; a chunk
  // too small for its own header cannot be stepped over.
  Bytes longCopy = chunkSized(65536 + 16, ChunkCopy, Bytes(10, 0x44));
  Bytes record = frameWith(16 + 16 + 6, FrameMagic, 2, longCopy + chunk(ChunkBlack, {}));
  EXPECT_EQ(showOne(record), AnimOk);
  EXPECT_EQ(changedOffsets().size(), 16u) << "the copy reads to the body's end, no further";

  SetUp();
  Bytes tiny = chunkSized(3, ChunkBlack, {});
  EXPECT_EQ(showOne(frame({tiny, chunk(ChunkBlack, {})})), AnimOk);
  EXPECT_TRUE(screenUnchanged());
}

TEST(FliHeader, ReadsAnFliAndRefusesOtherFiles) {
  resetHostMachine();
  struct Case {
    Bytes bytes;
    AnimStatus status;
  };
  Bytes fli = fliHeader(FliMagic, 19, 5);
  const Case cases[] = {
      {fli, AnimOk},
      {fliHeader(0xAF12, 19, 5), AnimNotFli},  // an FLC
      {Bytes(fli.begin(), fli.begin() + 127), AnimNotFli},
  };
  for (const Case& c : cases) {
    TempFile file(c.bytes);
    DosHandle handle = dosOpen(file.path.c_str());
    FliHeader header;
    EXPECT_EQ(ReadFliHeader(handle, header), c.status);
    if (c.status == AnimOk) {
      EXPECT_EQ(FliFrameCount(header), 19);
      EXPECT_EQ(FliSpeed(header), 5);
    }
    dosClose(handle);
  }
}

}  // namespace
