#include "convert/voc_writer.h"

#include <cmath>

namespace {

constexpr uint32_t BlockMax = 0xFFFFFF;  // a block's length is 24 bits

void putBlockHeader(std::vector<uint8_t>& file, uint8_t type, uint32_t length) {
  file.push_back(type);
  file.push_back(uint8_t(length));
  file.push_back(uint8_t(length >> 8));
  file.push_back(uint8_t(length >> 16));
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
  const char* signature = "Creative Voice File\x1A";
  std::vector<uint8_t> file(signature, signature + 20);
  // Blocks at 26, version 1.10, and its check word (~version + 0x1234).
  for (uint8_t b : {0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11}) file.push_back(b);
  size_t at = 0;
  // One sound block, continued by more where the samples outgrow one block's length.
  uint32_t first = uint32_t(samples.size() < BlockMax - 2 ? samples.size() : BlockMax - 2);
  putBlockHeader(file, 1, first + 2);
  file.push_back(timeConstant);
  file.push_back(0);  // 8-bit PCM
  file.insert(file.end(), samples.begin(), samples.begin() + first);
  at = first;
  while (at < samples.size()) {
    uint32_t n = uint32_t(samples.size() - at < BlockMax ? samples.size() - at : BlockMax);
    putBlockHeader(file, 2, n);
    file.insert(file.end(), samples.begin() + long(at), samples.begin() + long(at + n));
    at += n;
  }
  file.push_back(0);
  return file;
}
