// The FLI file's layout, shared by the player that shows it, the inspection that checks it
// and the converter that writes it. Header-only and free of the standard library, because
// the 16-bit player image is built from it as well as the host programs.
//
//   0    file header (FliHeaderSize bytes): its size, then the fields below
//   128  frame records one after the other, the ring frame last: each a frame header
//        (FrameHeaderSize bytes) and its chunks, each a ChunkHeaderSize-byte header (its
//        size, this header included, then its kind) and its data
//
// Every multi-byte value is little-endian; sizes are 32-bit, the other fields 16-bit.
#pragma once
#include <stdint.h>

constexpr uint16_t FliHeaderSize = 128;
constexpr uint16_t FliMagic = 0xAF11;
constexpr uint16_t FlcMagic = 0xAF12;  // Animator Pro's later format, which the player refuses
constexpr uint16_t FrameHeaderSize = 16;
constexpr uint16_t FrameMagic = 0xF1FA;
constexpr uint16_t ChunkHeaderSize = 6;

// Where the file header keeps its fields.
constexpr uint16_t FliMagicField = 4;
constexpr uint16_t FliFramesField = 6;  // the ring frame not counted
constexpr uint16_t FliWidthField = 8;
constexpr uint16_t FliHeightField = 10;
constexpr uint16_t FliDepthField = 12;  // bits a pixel
constexpr uint16_t FliSpeedField = 16;  // in 1/70 s

// Where a frame header keeps its fields, after the record's size.
constexpr uint16_t FrameMagicField = 4;
constexpr uint16_t FrameChunksField = 6;  // signed

enum ChunkType : uint16_t {
  ChunkColourMap = 11,
  ChunkLineDelta = 12,
  ChunkBlack = 13,
  ChunkByteRun = 15,
  ChunkCopy = 16,
};
