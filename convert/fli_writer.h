// An FLI animation (320x200, 256 colours) written from whole frames: colour chunks only
// for the entries that change, the first frame as a byte run, each next one as the
// smallest of a line delta, a byte run or a copy, and the ring frame back to the first.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

constexpr uint32_t FliWidth = 320, FliHeight = 200, FliPixels = FliWidth * FliHeight;

struct FliPicture {
  std::vector<uint8_t> pixels;       // FliPixels colour indices, rows top to bottom
  std::array<uint8_t, 768> palette;  // 6-bit red, green, blue for each index
};

// How frames are packed: the fewest bytes, or a few more bytes for fewer packets, which a
// 386 decodes two to three times as fast on pictures that change all over.
enum class FliPacking { Smallest, QuickToPlay };

// The whole file; `speed` in 1/70 s between frames. `holdFrames` frames that change nothing
// follow the pictures: a player waits before each frame but the first and not after the
// last, so only a frame after the last picture gives that picture its time. The header
// counts the pictures and the hold frames; the ring frame follows them.
std::vector<uint8_t> writeFli(const std::vector<FliPicture>& pictures, uint16_t speed,
                              FliPacking packing = FliPacking::Smallest, uint16_t holdFrames = 0);

// One frame record that turns `from` (null for a black screen with an unknown palette)
// into `to`. Exposed for the tests.
std::vector<uint8_t> fliFrameRecord(const FliPicture* from, const FliPicture& to,
                                    FliPacking packing = FliPacking::Smallest);
