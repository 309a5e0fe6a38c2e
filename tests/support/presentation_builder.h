// Presentations assembled with the layout module, from made or real FLI and VOC files,
// and the files themselves built byte by byte where a test needs a case no real file has.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fli_builder.h"

constexpr uint32_t TestImageLength = 64;  // a stand-in player image: an MZ header and room

struct Presentation {
  uint8_t fadeIn = 0;
  uint8_t fadeOut = 0;
  std::vector<Bytes> records;
  bool finalByte = true;
};

Bytes playerImage(uint32_t length = TestImageLength);
// 5,108 bytes whose values tell where each lies.
Bytes driverImage();
Bytes build(const Presentation& presentation);
// The file offset of the first record in a presentation built with the stand-in image.
constexpr uint32_t FirstRecordOffset = TestImageLength + 5108 + 16;

Bytes soundRecord(const Bytes& voc);
Bytes animationRecord(const Bytes& fli, uint8_t repeatCount);
Bytes opRecord(uint8_t op);  // a record without data
// A record header stating `length` bytes of data, without the data.
Bytes recordHeader(uint8_t op, uint32_t length, uint8_t repeatCount = 0);

// VOC files: the 26-byte header and the blocks, without a terminator unless given.
Bytes vocFile(const std::vector<Bytes>& blocks);
Bytes vocBlock(uint8_t type, const Bytes& data);
// A type 1 block of 8-bit samples at the rate of a time constant.
Bytes vocSound(uint8_t timeConstant, const Bytes& samples);
inline Bytes vocEnd() { return Bytes{0}; }
// `count` samples that differ from their neighbours and from silence (128).
Bytes rampSamples(uint32_t count, uint8_t seed = 0);

// An FLI whose frame k (from 1) sets pixel 0 to colour k, at `speed`.
Bytes countingFli(int16_t frames, int16_t speed);

// The folder of real files and one of them; empty when the folder is absent.
std::string fixturesFolder();
Bytes readFixture(const std::string& relative);
