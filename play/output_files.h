// The files clipshow-play writes: pictures as PNG, sound as WAV. Each is written to a new
// file beside its name, which takes the name only once it is complete: a failed write (a
// full disk) leaves no file, nor a part of one, and an older file of that name as it was.
#pragma once
#include <cstdint>
#include <string>

#include "files/files.h"

// The most sound a WAV file holds: its RIFF size field (36 + data) must fit 32 bits, and
// an even count needs no pad byte. 4,294,967,258 samples: 71 minutes at 1 MHz, 27 hours
// at 44.1 kHz.
constexpr uint64_t WavMostSamples = 0xFFFFFFFFull - 36 - 1;

// A 320x200 RGB picture (3 bytes a pixel, rows top to bottom) as an 8-bit RGB PNG. False,
// with `why` set, when it could not be written whole.
bool writePng(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height, std::string& why);

// Unsigned 8-bit mono samples as a PCM WAV file, written as they come.
struct WavOutput {
  std::string path;
  FileHandle file = -1;
  uint64_t samples = 0;
  uint64_t most = WavMostSamples;  // samples past it are not written
  bool full = false;               // it stopped at `most`
  bool failed = false;             // a write failed; the file is no good
};

// Opens the new file for `path` with room for the header. False, with `why` set, when
// it cannot be made.
bool openWav(WavOutput& wav, const std::string& path, std::string& why);
// Adds samples; past `most` they are dropped and `full` is set.
void appendWav(WavOutput& wav, const uint8_t* samples, uint32_t count);
// Writes the header for `rate` and gives the file its name. False, with `why` set, when
// anything failed; then nothing is left of it.
bool finishWav(WavOutput& wav, uint32_t rate, std::string& why);
// Removes the new file; an older file of that name stays as it was.
void abandonWav(WavOutput& wav);
