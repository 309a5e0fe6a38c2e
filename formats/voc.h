// The VOC file's layout and the walk through its blocks, shared by the media inspection,
// the converter that writes VOC files and the host's voice driver; the DOS driver walks
// the same blocks in assembly. Header-only and free of the standard library, because the
// 16-bit player image is built from it as well as the host programs.
//
//   0   file header (VocHeaderSize bytes): the signature, then the fields below
//   26  blocks: a type byte, a 24-bit length and that many bytes; a type 0 block is the
//       one byte of its type
//
// Every multi-byte value is little-endian.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "formats/little_endian.h"

constexpr char VocSignature[] = "Creative Voice File\x1A";
constexpr uint16_t VocSignatureSize = 20;
constexpr uint16_t VocHeaderSize = 26;  // the file header before the data blocks
// Where the file header keeps its fields, after the signature.
constexpr uint16_t VocDataOffsetField = 20;  // where the blocks begin, by the header's word
constexpr uint16_t VocVersionField = 22;
constexpr uint16_t VocCheckField = 24;  // ~version + 0x1234
constexpr uint16_t VocBlockHeaderSize = 4;

enum VocBlockType : uint8_t {
  VocEnd = 0,
  VocSound = 1,
  VocContinue = 2,
  VocSilence = 3,
  VocMarker = 4,
  VocText = 5,
  VocRepeat = 6,
  VocRepeatEnd = 7,
  VocExtended = 8,
  VocNewSound = 9,
};

// The fields at the start of a block's bytes, by its type.
constexpr uint16_t VocSoundFields = 2;      // time constant, pack; the samples follow
constexpr uint16_t VocSilenceFields = 3;    // samples - 1 (16-bit), time constant
constexpr uint16_t VocMarkerFields = 2;     // the value (16-bit)
constexpr uint16_t VocRepeatFields = 2;     // the count (16-bit), FFFFh for ever
constexpr uint16_t VocExtendedFields = 4;   // time constant (16-bit), pack, mode
constexpr uint16_t VocNewSoundFields = 12;  // rate (32-bit), bits, channels, format (16-bit),
                                            // 4 reserved; the samples follow

// What stands at a block's place.
enum VocBlockRead : uint8_t {
  VocBlockFound,  // a block of a type other than 0
  VocNoMoreData,  // nothing: the place is at or past the end
  VocTerminator,  // the type 0 block
  VocHeaderCut,   // a type byte, but fewer than VocBlockHeaderSize bytes left for the header
};

struct VocBlock {
  uint8_t type;
  size_t data;  // where its bytes begin
  size_t size;  // of them, those before the end
  size_t next;  // where the block after it begins: never past the end
  bool cut;     // its length reaches past the end
};

// The block at `at` of the `end` bytes at `bytes`; `block` is set only when one is found.
// Which blocks a walker takes, how it repeats and what it makes of a cut block are its own.
inline VocBlockRead readVocBlock(const uint8_t* bytes, size_t end, size_t at, VocBlock& block) {
  if (at >= end) return VocNoMoreData;
  if (bytes[at] == VocEnd) return VocTerminator;
  if (end - at < VocBlockHeaderSize) return VocHeaderCut;
  block.type = bytes[at];
  block.data = at + VocBlockHeaderSize;
  const size_t length = loadU24(bytes + at + 1);
  block.cut = length > end - block.data;
  block.size = block.cut ? end - block.data : length;
  block.next = block.data + block.size;
  return VocBlockFound;
}

// The time constant of the card's rate nearest to a new-format block's `rate` samples a
// second (not 0): the quotient rounded, held to what a time constant can say.
inline uint8_t vocTimeConstantOfRate(uint32_t rate) {
  uint32_t quotient = (1000000 + rate / 2) / rate;
  if (quotient > 256) quotient = 256;
  if (quotient == 0) quotient = 1;
  return uint8_t(256 - quotient);
}
