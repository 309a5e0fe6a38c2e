#include "tests/support/fli_builder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "player/fli.h"

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes chunkSized(uint32_t size, uint16_t type, const Bytes& data) {
  Bytes out;
  appendU32(out, size);
  appendU16(out, type);
  return out + data;
}

Bytes chunk(uint16_t type, const Bytes& data) { return chunkSized(uint32_t(6 + data.size()), type, data); }

Bytes frameWith(uint32_t size, uint16_t magic, int16_t chunkCount, const Bytes& body) {
  Bytes out;
  appendU32(out, size);
  appendU16(out, magic);
  appendU16(out, uint16_t(chunkCount));
  out.resize(16, 0);
  return out + body;
}

Bytes frame(const std::vector<Bytes>& chunks) {
  Bytes body;
  for (const Bytes& c : chunks) body = body + c;
  return frameWith(uint32_t(16 + body.size()), FrameMagic, int16_t(chunks.size()), body);
}

Bytes fliHeader(uint16_t magic, int16_t frames, int16_t speed) {
  Bytes out(128, 0);
  out[4] = uint8_t(magic);
  out[5] = uint8_t(magic >> 8);
  out[6] = uint8_t(frames);
  out[7] = uint8_t(uint16_t(frames) >> 8);
  out[8] = 0x40;  // 320
  out[9] = 0x01;
  out[10] = 200;
  out[12] = 8;
  out[16] = uint8_t(speed);
  out[17] = uint8_t(uint16_t(speed) >> 8);
  return out;
}

TempFile::TempFile(const Bytes& bytes) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/clipshow_fli_XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("cannot make a temporary file");
  close(fd);
  path = pattern;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TempFile::~TempFile() { std::remove(path.c_str()); }
