// A Creative Voice file of 8-bit unsigned mono samples at one of the rates the Sound
// Blaster plays exactly (1,000,000 / (256 - time constant) samples a second).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/voc.h"

// The slowest and fastest rates offered: time constants 0 (3,906 Hz) to 211 (22,222 Hz),
// the fastest every card plays with the driver's single-cycle transfers.
constexpr uint8_t VocSlowestTimeConstant = 0, VocFastestTimeConstant = 211;
constexpr uint8_t VocDefaultTimeConstant = 166;  // 11,111 Hz
// What one sound may take in a presentation, and of it the samples of a file of one block.
constexpr uint32_t PresentationSoundBytes = 64000;
constexpr uint32_t VocOverheadBytes = VocHeaderSize + VocBlockHeaderSize + VocSoundFields + 1;  // and the end
// (as many as fit when none of them is silent)
constexpr uint32_t SamplesThatFit = PresentationSoundBytes - VocOverheadBytes;

// The time constant of the nearest rate the card plays, held to the range above.
uint8_t timeConstantFor(double rate);
double rateOfTimeConstant(uint8_t timeConstant);

// Runs of at least this many silent samples (80h) are written as silence blocks.
constexpr uint8_t VocSilentSample = 0x80;
constexpr size_t VocSilenceMin = 32;

// The samples in sound blocks, with runs of silence as silence blocks, and the end block.
std::vector<uint8_t> writeVoc(const std::vector<uint8_t>& samples, uint8_t timeConstant);

// The same file made as the samples come, handed to `append` a block at a time; it holds
// at most one sound block's samples (16 MiB) and counts a run of silence.
struct VocStream {
  VocStream(uint8_t timeConstant, bool (*append)(const uint8_t* bytes, size_t size, void* context),
            void* context);
  // False once a write failed.
  bool add(const uint8_t* samples, size_t count);
  bool finish();  // what is pending, and the end block
  uint64_t samples = 0;  // taken so far
  uint64_t written = 0;  // bytes handed on

 private:
  bool put(const std::vector<uint8_t>& bytes);
  bool flushSound(bool all);
  bool flushSilence();
  uint8_t timeConstant;
  bool (*append)(const uint8_t*, size_t, void*);
  void* context;
  std::vector<uint8_t> sound, bytes;  // samples not yet in a block; a block being made
  uint64_t silent = 0;                // the run of silence after them
  bool started = false, failed = false;
};
