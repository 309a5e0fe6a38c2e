// Small FLI pieces built byte by byte, for what no real file shows, and a temporary file
// to read them back through the host machine's DOS handles.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/little_endian.h"

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b);

// A chunk: its 6-byte header (size = 6 + data, unless `size` says otherwise) and data.
Bytes chunk(uint16_t type, const Bytes& data);
Bytes chunkSized(uint32_t size, uint16_t type, const Bytes& data);
// A frame record: the 16-byte header and the chunks; size and chunk count as given, or
// computed when left at their defaults.
Bytes frame(const std::vector<Bytes>& chunks);
Bytes frameWith(uint32_t size, uint16_t magic, int16_t chunkCount, const Bytes& body);
// A 128-byte file header.
Bytes fliHeader(uint16_t magic, int16_t frames, int16_t speed);

// A file under the test temporary directory holding `bytes`, removed at destruction.
struct TempFile {
  explicit TempFile(const Bytes& bytes);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string path;
};
