#include "tests/support/presentation_builder.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "player/fli.h"
#include "presentation/presentation.h"

namespace {

Bytes bytesOf(const void* data, size_t size) {
  const uint8_t* from = static_cast<const uint8_t*>(data);
  return Bytes(from, from + size);
}

}  // namespace

Bytes playerImage(uint32_t length) {
  Bytes image(length, 0);
  image[0] = 'M';
  image[1] = 'Z';
  storeU32(image.data() + imageLengthField, length);
  return image;
}

Bytes driverImage() {
  Bytes image(DriverImageLength);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + i / 256);
  return image;
}

Bytes build(const Presentation& p) {
  PresentationHeader header = makePresentationHeader(p.fadeIn, p.fadeOut);
  Bytes out = playerImage() + driverImage() + bytesOf(&header, sizeof header);
  for (const Bytes& record : p.records) out = out + record;
  if (p.finalByte) out.push_back(0);
  return out;
}

Bytes recordHeader(uint8_t op, uint32_t length, uint8_t repeatCount) {
  RecordHeader header = makeRecordHeader(op, length, repeatCount);
  return bytesOf(&header, sizeof header);
}

Bytes soundRecord(const Bytes& voc) { return recordHeader(OpPlaySound, uint32_t(voc.size())) + voc; }

Bytes animationRecord(const Bytes& fli, uint8_t repeatCount) {
  return recordHeader(OpPlayAnimation, uint32_t(fli.size()), repeatCount) + fli;
}

Bytes opRecord(uint8_t op) { return recordHeader(op, 0); }

Bytes vocFile(const std::vector<Bytes>& blocks) {
  const char signature[] = "Creative Voice File\x1A";
  Bytes out(signature, signature + 20);
  appendU16(out, 26);
  appendU16(out, 0x010A);
  appendU16(out, uint16_t(~0x010A + 0x1234));
  for (const Bytes& block : blocks) out = out + block;
  return out;
}

Bytes vocBlock(uint8_t type, const Bytes& data) {
  Bytes out{type, uint8_t(data.size()), uint8_t(data.size() >> 8), uint8_t(data.size() >> 16)};
  return out + data;
}

Bytes vocSound(uint8_t timeConstant, const Bytes& samples) {
  return vocBlock(1, Bytes{timeConstant, 0} + samples);
}

Bytes rampSamples(uint32_t count, uint8_t seed) {
  Bytes out(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t v = uint8_t(seed + i * 37 + i / 251);
    out[i] = v == 128 ? 129 : v;
  }
  return out;
}

Bytes countingFli(int16_t frames, int16_t speed) {
  Bytes out = fliHeader(FliMagic, frames, speed);
  for (int k = 1; k <= frames + 1; ++k) {  // and the ring frame
    Bytes delta;
    appendU16(delta, 0);                            // line 0
    appendU16(delta, 1);                            // one line
    delta = delta + Bytes{1, 0, 0xFF, uint8_t(k)};  // one packet: fill 1 pixel with k
    out = out + frame({chunk(ChunkLineDelta, delta)});
  }
  return out;
}

std::string fixturesFolder() {
  struct stat info;
  if (stat(CLIPSHOW_FIXTURES, &info) != 0 || !S_ISDIR(info.st_mode)) return "";
  return CLIPSHOW_FIXTURES;
}

Bytes readFixture(const std::string& relative) {
  std::ifstream in(fixturesFolder() + "/" + relative, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
