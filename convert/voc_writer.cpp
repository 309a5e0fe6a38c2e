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
  // The divisor is rounded, not the rate: 11,025 Hz gives 256 - 91 = 165, which plays at about
  // 10,989 Hz.
  long tc = 256 - std::lround(1e6 / rate);
  if (tc < VocSlowestTimeConstant) tc = VocSlowestTimeConstant;
  if (tc > VocFastestTimeConstant) tc = VocFastestTimeConstant;
  return uint8_t(tc);
}

double rateOfTimeConstant(uint8_t timeConstant) { return 1e6 / (256 - timeConstant); }

std::vector<uint8_t> writeVoc(const std::vector<uint8_t>& samples, uint8_t timeConstant) {
  std::vector<uint8_t> file;
  VocStream stream(
      timeConstant,
      [](const uint8_t* bytes, size_t size, void* context) {
        std::vector<uint8_t>& f = *static_cast<std::vector<uint8_t>*>(context);
        f.insert(f.end(), bytes, bytes + size);
        return true;
      },
      &file);
  stream.add(samples.data(), samples.size());
  stream.finish();
  return file;
}

VocStream::VocStream(uint8_t timeConstant, bool (*append)(const uint8_t*, size_t, void*), void* context)
    : timeConstant(timeConstant), append(append), context(context) {}

bool VocStream::put(const std::vector<uint8_t>& b) {
  if (failed || !append(b.data(), b.size(), context)) return failed = true, false;
  written += b.size();
  return true;
}

// The samples held in sound blocks, each as long as a block holds; with `all` false only
// the full blocks, the rest kept for the samples that follow.
bool VocStream::flushSound(bool all) {
  size_t from = 0;
  const size_t most = BlockMax - VocSoundFields;
  while (from < sound.size() && (all || sound.size() - from >= most)) {
    size_t n = std::min(sound.size() - from, most);
    bytes.clear();
    putBlockHeader(bytes, VocSound, uint32_t(n + VocSoundFields));
    bytes.push_back(timeConstant);
    bytes.push_back(0);  // 8-bit PCM
    bytes.insert(bytes.end(), sound.begin() + long(from), sound.begin() + long(from + n));
    if (!put(bytes)) return false;
    from += n;
  }
  sound.erase(sound.begin(), sound.begin() + long(from));
  return true;
}

// Stretches of exact silence become silence blocks, which the card plays as it plays
// samples: the same sound in fewer bytes.
bool VocStream::flushSilence() {
  if (silent >= VocSilenceMin) {
    if (!flushSound(true)) return false;
    bytes.clear();
    for (uint64_t left = silent; left > 0;) {
      size_t n = size_t(std::min<uint64_t>(left, 65536));
      putBlockHeader(bytes, VocSilence, VocSilenceFields);
      appendU16(bytes, uint32_t(n - 1));
      bytes.push_back(timeConstant);
      left -= n;
      if (bytes.size() >= 65536 && !put(bytes)) return false;
      if (bytes.size() >= 65536) bytes.clear();
    }
    if (!bytes.empty() && !put(bytes)) return false;
  } else {
    sound.insert(sound.end(), size_t(silent), VocSilentSample);
  }
  silent = 0;
  return true;
}

bool VocStream::add(const uint8_t* in, size_t count) {
  if (!started) {
    started = true;
    std::vector<uint8_t> header(VocSignature, VocSignature + VocSignatureSize);
    // Blocks at 26, version 1.10, and its check word (~version + 0x1234).
    for (uint8_t b : {0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11}) header.push_back(b);
    if (!put(header)) return false;
  }
  samples += count;
  for (size_t i = 0; i < count; ++i) {
    if (in[i] == VocSilentSample) {
      ++silent;
      continue;
    }
    if (silent && !flushSilence()) return false;
    sound.push_back(in[i]);
    // A full block's samples cannot change whatever follows.
    if (sound.size() >= BlockMax - VocSoundFields && !flushSound(false)) return false;
  }
  return !failed;
}

bool VocStream::finish() {
  if (!started && !add(nullptr, 0)) return false;
  if (!flushSilence() || !flushSound(true)) return false;
  return put({VocEnd});
}
