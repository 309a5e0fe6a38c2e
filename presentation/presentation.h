// The layout of a presentation file, shared by the builder that writes it and the player
// that reads it. Header-only and free of the standard library, because the 16-bit player
// image is built from it as well as the host programs.
//
//   0                     player image (P bytes; P stored at imageLengthField)
//   P                     driver image (DriverImageLength bytes)
//   P + DriverImageLength PresentationHeader
//   then                  records in script order, each a RecordHeader and its data
//   last                  one 0 byte, read as OpEnd
//
// Record positions are offsets from P (the payload base), unsigned 32-bit, so presentations
// larger than 64 KiB work. Every multi-byte value is little-endian.
#pragma once
#include <stdint.h>

#include "formats/little_endian.h"

constexpr uint16_t RecordHeaderSize = 16;
constexpr uint16_t DriverImageLength = 5108;
// File offset of the 32-bit player image length inside the player's MZ header.
constexpr uint16_t imageLengthField = 28;
// Record position of the PresentationHeader and of the first record.
constexpr uint32_t PresentationHeaderPosition = DriverImageLength;
constexpr uint32_t FirstRecordPosition = DriverImageLength + RecordHeaderSize;

// How a presentation begins and how it ends: the header's fade bytes, the script file's
// fade settings and the fade dialog's choices.
enum class FadeMode : uint8_t {
  Nada = 0,
  In = 1,   // through white
  Out = 2,  // through black
};
constexpr uint8_t FadeModeCount = 3;

// A record's op is its row's instruction code minus 1; a used empty row writes no record.
enum RecordOp : uint8_t {
  OpEnd = 0,
  OpPlaySound = 1,
  OpPlayAnimation = 2,
  OpStopSound = 3,
  OpWaitSound = 4,
};

struct PresentationHeader {
  uint8_t fadeIn;        // the fade mode byte for the start
  uint8_t fadeOut;       // the fade mode byte for the end
  uint8_t flags;         // PresentationFlag bits; 0 plays as every presentation always has
  uint8_t reserved[13];  // written as 0, never read
};

// What a presentation asks of the player beyond the fades, in a byte that older builds
// wrote as 0 and older players never read.
enum PresentationFlag : uint8_t {
  // Every sound plays to its end, whatever its length, instead of its first 64,000 bytes.
  PresentationSoundsWhole = 0x01,
};
constexpr uint8_t PresentationFlagsOffset = 2;  // in the header

// Only op, dataLength (for sounds and animations) and repeatCount (for animations) carry
// meaning; every other byte is 0. dataLength is a byte array because it sits at offset 1.
struct RecordHeader {
  uint8_t op;
  uint8_t dataLength[4];
  uint8_t repeatCount;
  uint8_t unused[10];
};

static_assert(sizeof(PresentationHeader) == RecordHeaderSize, "header is 16 bytes");
static_assert(sizeof(RecordHeader) == RecordHeaderSize, "record header is 16 bytes");

// Only sounds and animations carry data behind their header.
inline bool recordHasData(uint8_t op) { return op == OpPlaySound || op == OpPlayAnimation; }

inline uint32_t recordDataLength(const RecordHeader& header) {
  return recordHasData(header.op) ? loadU32(header.dataLength) : 0;
}

// A header with every unused byte 0, as the builder must write it.
inline RecordHeader makeRecordHeader(uint8_t op, uint32_t dataLength, uint8_t repeatCount) {
  RecordHeader header = {};
  header.op = op;
  if (recordHasData(op)) storeU32(header.dataLength, dataLength);
  if (op == OpPlayAnimation) header.repeatCount = repeatCount;
  return header;
}

inline PresentationHeader makePresentationHeader(uint8_t fadeIn, uint8_t fadeOut, uint8_t flags = 0) {
  PresentationHeader header = {};
  header.fadeIn = fadeIn;
  header.fadeOut = fadeOut;
  header.flags = flags;
  return header;
}

// Where the record after the one at `position` begins.
inline uint32_t nextRecordPosition(uint32_t position, const RecordHeader& header) {
  return position + RecordHeaderSize + recordDataLength(header);
}
