// Creative Voice files made by the tests, and what a real one holds: the samples of the
// blocks a Sound Blaster plays, for comparing with what DOSBox recorded.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

typedef std::vector<uint8_t> Bytes;

Bytes fileBytes(const std::filesystem::path& path);
void putFile(const std::filesystem::path& path, const Bytes& bytes);

// The 26-byte file header followed by the blocks; no terminator unless one is given.
Bytes vocFile(const std::vector<Bytes>& blocks);
Bytes vocBlock(uint8_t type, const Bytes& body);                           // type, 24-bit length, body
Bytes vocEnd();                                                            // the one-byte terminator
Bytes vocSound(uint8_t timeConstant, uint8_t pack, const Bytes& samples);  // type 1
Bytes vocContinuation(const Bytes& samples);                               // type 2
Bytes vocSilence(uint16_t samples, uint8_t timeConstant);                  // type 3
Bytes vocMarker(uint16_t value);                                           // type 4
Bytes vocText(const char* text);                                           // type 5
Bytes vocRepeat(uint16_t count);                                           // type 6
Bytes vocRepeatEnd();                                                      // type 7
Bytes vocExtended(uint16_t timeConstant, uint8_t pack, uint8_t mode);      // type 8
Bytes vocNewFormat(uint32_t rate, uint8_t bits, uint8_t channels, uint16_t format,
                   const Bytes& samples);  // type 9

// A file of one type-1 square-wave tone and the terminator.
Bytes toneFile(uint8_t timeConstant, double frequency, double seconds);
// 8-bit unsigned square wave: `frequency` Hz at `rate` samples a second.
Bytes squareWave(double rate, double frequency, double seconds, uint8_t amplitude = 96);
// The time constant of a rate, unclamped (the card's own range is not this helper's concern),
// and the rate the card really plays for it.
uint8_t exactTimeConstant(double rate);
double rateOf(uint8_t timeConstant);

// The playable 8-bit mono samples of a VOC file's data blocks (types 1, 2 and 9), in
// order, with the rate of the first; the first index whose sample is not the silent 80h and
// one past the last such index.
struct VocSamples {
  double rate = 0;
  Bytes samples;
  size_t firstAudible = 0;
  size_t endAudible = 0;
};
VocSamples vocSamples(const Bytes& file);
