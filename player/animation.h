// Animation records: the FLI file a record carries, played straight from the presentation
// file as many times as the record says, frame by frame on the clock; a key stops it and
// Esc after the record ends the presentation.
#pragma once
#include <stdint.h>

#include "player/anim_status.h"
#include "player/fli.h"
#include "player/machine.h"

constexpr uint8_t KeyEsc = 27;
constexpr int32_t ClockUnitsPerSpeedUnit = 65;  // about 1/70 s

// The file position of the current animation's first byte.
extern uint32_t AnimationOffset;

// For an animation record at the record position. False when Esc read after the playings
// ends the presentation; does not return when the screen is not in mode 0x13.
bool PlayAnimationRecord(const char* programPath);
// One playing from frame 1: the status of the last frame shown, or of the failure.
AnimStatus PlayAnimationOnce(const char* programPath);
// The presentation file opened again at AnimationOffset with its FLI header read: the
// handle, or AnimCannotOpen or AnimNotFli.
DosHandle OpenAnimation(const char* programPath, FliHeader& header);
// Nonzero while no key is waiting and frames remain.
int16_t KeepPlaying(int16_t frame, int16_t frameCount);
// The line printed for a failed playing; "Unknown error" for a status of no known cause.
const char* StatusMessage(AnimStatus status);
// The BIOS key word of the key waiting, or 0; the key stays waiting.
uint16_t KeyWaiting();
// Clock units between frames for the header's speed: 0 for 0 and below; the full product
// above 504, where it no longer fits 16 bits.
int32_t FrameDelay(int16_t speed);
