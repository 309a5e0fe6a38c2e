// What a Sound Blaster must be made to play for the data blocks of a VOC file, worked out
// from the file alone: runs of samples and silences at their time constants, with repeat
// loops unrolled, markers, texts and blocks of unknown type passing nothing, and nothing
// played past the bytes the driver was handed.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/pc/emulated_pc.h"

struct ExpectedRun {
  bool silence;
  uint8_t timeConstant;
  uint32_t count;
  std::vector<uint8_t> samples;
  bool operator==(const ExpectedRun&) const = default;
};

// `blocks` are the data blocks (the file less its 26-byte header), `loaded` of them handed
// over. An endless repeat loop is unrolled `endlessTimes` times.
std::vector<ExpectedRun> ExpectedVocOutput(const std::vector<uint8_t>& blocks, size_t loaded,
                                           int endlessTimes = 1);

// The emulated DSP's record in the same form (joined the same way).
std::vector<ExpectedRun> PlayedRuns(const std::vector<PcSoundRun>& runs);

// The time constant the driver plays a new-format block of `rate` (not 0) samples a second at.
uint8_t NewFormatTimeConstant(uint32_t rate);
