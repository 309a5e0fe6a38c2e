#include "player/player_state.h"

#include "presentation/presentation.h"

char ProgramPath[ProgramPathBytes];
DosHandle PresentationFile;
uint32_t PayloadBase;
uint32_t RecordPosition;
bool RecordPastEnd;
uint8_t fadeIn;
uint8_t fadeOut;
uint16_t SavedVideoMode;

void ResetPlayerState() {
  ProgramPath[0] = 0;
  PresentationFile = -1;
  PayloadBase = 0;
  RecordPosition = 0;
  RecordPastEnd = false;
  fadeIn = 0;
  fadeOut = 0;
  SavedVideoMode = 0;
}

void AdvanceRecord(uint32_t bytes) {
  // A length field near 4 GiB would otherwise wrap the position back onto earlier records
  // and play them again for ever.
  uint32_t room = LastRecordFilePosition - PayloadBase - RecordPosition;
  if (RecordPastEnd || bytes > room) {
    RecordPastEnd = true;
    return;
  }
  RecordPosition += bytes;
}

uint32_t RecordFilePosition(uint32_t offset) { return PayloadBase + RecordPosition + offset; }

uint32_t ReadU32(DosHandle handle) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  int32_t got = dosReadNear(handle, bytes, 4);
  for (int32_t i = got < 0 ? 0 : got; i < 4; ++i) bytes[i] = 0;
  return loadU32(bytes);
}

int16_t ReadByte(DosHandle handle) {
  uint8_t byte;
  if (dosReadNear(handle, &byte, 1) != 1) return -1;
  return byte;
}
