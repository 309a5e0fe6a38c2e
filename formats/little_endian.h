// Little-endian fields in byte arrays: every multi-byte value of the VOC, FLI, WAV, MZ and
// presentation layouts is stored so. Header-only and free of the standard library, because
// the 16-bit DOS images are built from it as well as the host programs.
#pragma once
#include <stdint.h>

inline uint16_t loadU16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

inline uint32_t loadU24(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16;
}

inline uint32_t loadU32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The low 2, 3 or 4 bytes of `value`.
inline void storeU16(uint8_t* bytes, uint32_t value) {
  bytes[0] = uint8_t(value);
  bytes[1] = uint8_t(value >> 8);
}

inline void storeU24(uint8_t* bytes, uint32_t value) {
  storeU16(bytes, value);
  bytes[2] = uint8_t(value >> 16);
}

inline void storeU32(uint8_t* bytes, uint32_t value) {
  bytes[0] = uint8_t(value);
  bytes[1] = uint8_t(value >> 8);
  bytes[2] = uint8_t(value >> 16);
  bytes[3] = uint8_t(value >> 24);
}

// The same, added at the end of a growing byte buffer (anything with push_back), for the
// host's file writers.
template <class Bytes>
void appendU16(Bytes& out, uint32_t value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}

template <class Bytes>
void appendU24(Bytes& out, uint32_t value) {
  appendU16(out, value);
  out.push_back(uint8_t(value >> 16));
}

template <class Bytes>
void appendU32(Bytes& out, uint32_t value) {
  appendU16(out, value);
  appendU16(out, value >> 16);
}
