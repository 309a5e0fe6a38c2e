// An FLI animation (320x200, 256 colours) written from whole frames: colour chunks only
// for the entries that change, the first frame as a byte run, each next one as the
// smallest of a line delta, a byte run or a copy, and the ring frame back to the first.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <thread>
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

// The largest FLI a presentation holds: past 2 GiB a record could not say how long it is.
constexpr uint64_t FliMostBytes = 0x7FFFFFFF;

// Where the bytes of an FLI go as it is made: `append` adds to the end, `rewrite` writes
// over the first bytes (the header again, once the file's size is known).
struct FliSink {
  bool (*append)(const uint8_t* bytes, size_t size, void* context);
  bool (*rewrite)(const uint8_t* bytes, size_t size, void* context);
  void* context;
};

// The same file as writeFli's, made a picture at a time: the header, each few pictures'
// records made side by side while the next pictures are made, the hold frames, the ring
// frame, and the header again with the size. At most two batches of pictures are held.
struct FliStream {
  FliStream(FliSink sink, uint16_t pictures, uint16_t speed, FliPacking packing, uint16_t holdFrames);
  ~FliStream();
  FliStream(const FliStream&) = delete;
  FliStream& operator=(const FliStream&) = delete;
  // False once a write failed or the file would pass FliMostBytes (`tooLarge`).
  bool add(const FliPicture& picture);
  bool finish();
  uint64_t written = 0;
  bool tooLarge = false;
  size_t largestRecord = 0;  // bytes of the largest frame record

 private:
  struct Batch {
    std::vector<FliPicture> pictures;
    size_t count = 0;
    FliPicture before;  // the picture before the first
    std::vector<std::vector<uint8_t>> records;
  };
  bool append(const std::vector<uint8_t>& bytes);
  bool collect();     // the running batch's records written
  bool startBatch();  // the filled batch's records begun
  FliSink sink;
  FliPacking packing;
  uint16_t holdFrames;
  std::vector<uint8_t> header;
  Batch filling, encoding;
  std::thread encoder;
  FliPicture first, last;
  bool started = false, failed = false;
  size_t added = 0;
};

// One frame record that turns `from` (null for a black screen with an unknown palette)
// into `to`. Exposed for the tests.
std::vector<uint8_t> fliFrameRecord(const FliPicture* from, const FliPicture& to,
                                    FliPacking packing = FliPacking::Smallest);
