// FLI animations on the mode 0x13 screen: the file header check, the frame record, the
// chunk walk and the five chunk kinds.
#pragma once
#include "formats/fli.h"
#include "player/anim_status.h"
#include "player/machine.h"

struct FliHeader {
  uint8_t bytes[FliHeaderSize];  // the fields at FliMagicField, FliFramesField, FliSpeedField
};

struct FrameHeader {
  uint8_t size[4];  // the whole frame record, this header included
  uint8_t magic[2];
  uint8_t chunks[2];  // signed
  uint8_t reserved[8];
};

// The data of one chunk: bytes [start, end) of a frame body, `end` never past the body.
struct BodySpan {
  Block block;
  uint16_t start;
  uint16_t end;
};

// Reads the 128-byte file header at the handle's position: AnimNotFli when it is short or
// its magic is not an FLI's (an FLC among them).
AnimStatus ReadFliHeader(DosHandle handle, FliHeader& header);
int16_t FliFrameCount(const FliHeader& header);
int16_t FliSpeed(const FliHeader& header);

// Reads the frame record at the handle's position and shows it. AnimOk, AnimNoMemory,
// AnimDamaged (bad magic, a size below 16, or a body above 65,535 bytes, which no block
// can hold) or AnimTooShort. On success the handle stands at the next frame record; a
// failed frame leaves screen and palette as they were.
AnimStatus ShowNextFrame(DosHandle handle);

// Waits for a retrace, then applies the body's chunks in the order stored. A chunk is
// clipped to the body; the walk stops at a chunk too small to hold its header or
// reaching the body's end.
void DecodeChunks(const FrameHeader& header, Block body);

// The chunk kinds. Each reads only inside its span and writes only to the screen and DAC;
// data that runs out ends the chunk there.
void SetColours(BodySpan data);
void DecodeLineDelta(BodySpan data);
void ClearScreen();
void DecodeByteRun(BodySpan data);
void CopyScreen(BodySpan data);
