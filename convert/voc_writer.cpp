#include "convert/voc_writer.h"

#include <algorithm>
#include <cmath>

#include "formats/little_endian.h"
#include "formats/voc.h"

namespace {

constexpr uint32_t BlockMax = 0xFFFFFF;  // a block's length is 24 bits

void putBlockHeader(std::vector<uint8_t>& file, uint8_t type, uint32_t length) {
  file.push_back(type);
  appendU24(file, length);
}

}  // namespace

uint8_t timeConstantFor(double rate) {
  long tc = 256 - std::lround(1e6 / rate);
  if (tc < VocSlowestTimeConstant) tc = VocSlowestTimeConstant;
  if (tc > VocFastestTimeConstant) tc = VocFastestTimeConstant;
  return uint8_t(tc);
}

double rateOfTimeConstant(uint8_t timeConstant) { return 1e6 / (256 - timeConstant); }

std::vector<uint8_t> writeVoc(const std::vector<uint8_t>& samples, uint8_t timeConstant) {
  std::vector<uint8_t> file(VocSignature, VocSignature + VocSignatureSize);
  // Blocks at 26, version 1.10, and its check word (~version + 0x1234).
  for (uint8_t b : {0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11}) file.push_back(b);
  auto sound = [&](size_t from, size_t to) {
    while (from < to) {
      size_t n = std::min(to - from, size_t(BlockMax - VocSoundFields));
      putBlockHeader(file, VocSound, uint32_t(n + VocSoundFields));
      file.push_back(timeConstant);
      file.push_back(0);  // 8-bit PCM
      file.insert(file.end(), samples.begin() + long(from), samples.begin() + long(from + n));
      from += n;
    }
  };
  // Stretches of exact silence become silence blocks, which the card plays as it plays
  // samples: the same sound in fewer bytes.
  size_t start = 0, at = 0;
  while (at < samples.size()) {
    if (samples[at] != VocSilentSample) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < samples.size() && samples[end] == VocSilentSample) ++end;
    if (end - at >= VocSilenceMin) {
      sound(start, at);
      for (size_t left = end - at; left > 0;) {
        size_t n = std::min(left, size_t(65536));
        putBlockHeader(file, VocSilence, VocSilenceFields);
        appendU16(file, uint32_t(n - 1));
        file.push_back(timeConstant);
        left -= n;
      }
      start = end;
    }
    at = end;
  }
  sound(start, samples.size());
  file.push_back(VocEnd);
  return file;
}
