// What the player's parts share for the whole run: its own file and where the payload and
// the current record lie in it, the fade bytes and the video mode to go back to.
#pragma once
#include <stdint.h>

#include "player/machine.h"

constexpr uint16_t ProgramPathBytes = 128;  // what DOS allows for a command line
// Records are read through 32-bit file positions; anything past this is past the end of
// any file DOS keeps, and the 64 KiB below it leave room for the offsets added to a record.
constexpr uint32_t LastRecordFilePosition = 0x7FFF0000;

extern char ProgramPath[ProgramPathBytes];
extern DosHandle PresentationFile;  // -1 when it could not be opened again
extern uint32_t PayloadBase;
extern uint32_t RecordPosition;
// Set once the record position has gone past LastRecordFilePosition: the next op read
// meets the end of the file.
extern bool RecordPastEnd;
extern uint8_t fadeIn;
extern uint8_t fadeOut;
extern uint16_t SavedVideoMode;

// Back to the state the player starts in (all zero on DOS when the program is loaded; the
// host runs the player many times in one process).
void ResetPlayerState();

// Moves the record position on by `bytes`, noting when it leaves every possible file.
void AdvanceRecord(uint32_t bytes);
// The file position of the current record plus `offset`.
uint32_t RecordFilePosition(uint32_t offset);

// Four bytes from the handle, low byte first; bytes missing at the end of the file read 0.
uint32_t ReadU32(DosHandle handle);
// One byte from the handle, or -1 at the end of the file or on an error.
int16_t ReadByte(DosHandle handle);
