#include "tests/support/voc_sounds.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

Bytes fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void putFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes vocFile(const std::vector<Bytes>& blocks) {
  const char* name = "Creative Voice File\x1A";
  Bytes file(name, name + 20);
  // Header size 26, version 1.10, and the check word ~version + 0x1234.
  for (uint8_t b : {0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11}) file.push_back(b);
  for (const Bytes& block : blocks) file.insert(file.end(), block.begin(), block.end());
  return file;
}

Bytes vocBlock(uint8_t type, const Bytes& body) {
  Bytes block = {type, uint8_t(body.size()), uint8_t(body.size() >> 8), uint8_t(body.size() >> 16)};
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

Bytes vocEnd() { return {0}; }

Bytes vocSound(uint8_t timeConstant, uint8_t pack, const Bytes& samples) {
  Bytes body = {timeConstant, pack};
  body.insert(body.end(), samples.begin(), samples.end());
  return vocBlock(1, body);
}

Bytes vocContinuation(const Bytes& samples) { return vocBlock(2, samples); }

Bytes vocSilence(uint16_t samples, uint8_t timeConstant) {
  uint16_t lengthLess1 = uint16_t(samples - 1);
  return vocBlock(3, {uint8_t(lengthLess1), uint8_t(lengthLess1 >> 8), timeConstant});
}

Bytes vocMarker(uint16_t value) { return vocBlock(4, {uint8_t(value), uint8_t(value >> 8)}); }

Bytes vocText(const char* text) { return vocBlock(5, Bytes(text, text + std::strlen(text) + 1)); }

Bytes vocRepeat(uint16_t count) { return vocBlock(6, {uint8_t(count), uint8_t(count >> 8)}); }

Bytes vocRepeatEnd() { return vocBlock(7, {}); }

Bytes vocExtended(uint16_t timeConstant, uint8_t pack, uint8_t mode) {
  return vocBlock(8, {uint8_t(timeConstant), uint8_t(timeConstant >> 8), pack, mode});
}

Bytes vocNewFormat(uint32_t rate, uint8_t bits, uint8_t channels, uint16_t format, const Bytes& samples) {
  Bytes body = {uint8_t(rate),
                uint8_t(rate >> 8),
                uint8_t(rate >> 16),
                uint8_t(rate >> 24),
                bits,
                channels,
                uint8_t(format),
                uint8_t(format >> 8),
                0,
                0,
                0,
                0};
  body.insert(body.end(), samples.begin(), samples.end());
  return vocBlock(9, body);
}

Bytes squareWave(double rate, double frequency, double seconds, uint8_t amplitude) {
  size_t count = size_t(std::lround(rate * seconds));
  Bytes samples(count);
  for (size_t i = 0; i < count; ++i) {
    double phase = std::fmod(double(i) * frequency / rate, 1.0);
    samples[i] = uint8_t(phase < 0.5 ? 128 + amplitude : 128 - amplitude);
  }
  return samples;
}

uint8_t exactTimeConstant(double rate) { return uint8_t(256 - std::lround(1000000.0 / rate)); }

double rateOf(uint8_t timeConstant) { return 1000000.0 / (256 - timeConstant); }

VocSamples vocSamples(const Bytes& file) {
  VocSamples result;
  size_t at = file.size() >= 26 ? 26 : file.size();
  while (at + 4 <= file.size() && file[at] != 0) {
    uint8_t type = file[at];
    size_t length = file[at + 1] | file[at + 2] << 8 | size_t(file[at + 3]) << 16;
    size_t body = at + 4;
    size_t end = std::min(file.size(), body + length);
    size_t first = end;
    if (type == 1 && body + 2 <= end && file[body + 1] == 0) {
      if (result.rate == 0) result.rate = rateOf(file[body]);
      first = body + 2;
    } else if (type == 2) {
      first = body;
    } else if (type == 9 && body + 12 <= end && file[body + 4] == 8 && file[body + 5] == 1) {
      uint32_t rate =
          file[body] | file[body + 1] << 8 | uint32_t(file[body + 2]) << 16 | uint32_t(file[body + 3]) << 24;
      // What the card plays: the rate through its one-byte time constant.
      if (result.rate == 0) result.rate = rateOf(exactTimeConstant(rate));
      first = body + 12;
    }
    result.samples.insert(result.samples.end(), file.begin() + long(first), file.begin() + long(end));
    at = body + length;
  }
  size_t first = 0, end = result.samples.size();
  while (first < end && result.samples[first] == 0x80) ++first;
  while (end > first && result.samples[end - 1] == 0x80) --end;
  result.firstAudible = first;
  result.endAudible = end;
  return result;
}

Bytes toneFile(uint8_t timeConstant, double frequency, double seconds) {
  return vocFile({vocSound(timeConstant, 0, squareWave(rateOf(timeConstant), frequency, seconds)), vocEnd()});
}
