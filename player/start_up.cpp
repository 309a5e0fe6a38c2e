#include "player/start_up.h"

#include "player/fine_clock.h"
#include "player/interpreter.h"
#include "player/palette_fades.h"
#include "player/player_state.h"
#include "player/sound.h"
#include "presentation/presentation.h"

namespace {

constexpr uint8_t ExitCode = 1;
constexpr uint8_t TextAttribute = 0x07;  // light grey on black, what DOS clears to
// An MZ header is at least 32 bytes, and the image length itself lies in it.
constexpr uint32_t SmallestImage = 32;

[[noreturn]] void notAPresentation() { exitProgram(ExitCode); }

bool copyPath(const char* path) {
  uint16_t i = 0;
  for (; path[i] != 0; ++i) {
    if (i + 1 >= ProgramPathBytes) return false;
    ProgramPath[i] = path[i];
  }
  ProgramPath[i] = 0;
  return true;
}

}  // namespace

void StartPresentation(const char* programPath) {
  ResetPlayerState();
  ResetSoundState();
  ResetFineClock();
  if (!copyPath(programPath)) notAPresentation();
  PresentationFile = dosOpen(ProgramPath);
  if (PresentationFile < 0) notAPresentation();

  uint8_t field[4];
  if (dosSeek(PresentationFile, imageLengthField) < 0) notAPresentation();
  if (dosReadNear(PresentationFile, field, 4) != 4) notAPresentation();
  PayloadBase = loadU32(field);
  if (PayloadBase < SmallestImage || PayloadBase > LastRecordFilePosition - FirstRecordPosition)
    notAPresentation();

  // The two fade bytes behind the driver image; a file that ends before them carries no
  // presentation (and no whole driver). The flags byte after them is 0 in every older
  // presentation, and one cut short before it asks for nothing.
  uint8_t header[PresentationFlagsOffset + 1];
  if (dosSeek(PresentationFile, PayloadBase + DriverImageLength) < 0) notAPresentation();
  int32_t got = dosReadNear(PresentationFile, header, sizeof header);
  if (got < PresentationFlagsOffset) notAPresentation();
  fadeIn = header[0];
  fadeOut = header[1];
  SoundsWhole = got > PresentationFlagsOffset && (header[PresentationFlagsOffset] & PresentationSoundsWhole) != 0;

  FadeAwayAtStart(fadeIn, fadeOut);
  SavedVideoMode = videoMode();
  biosClearTextScreen(TextAttribute);
  biosSetCursor(0, 0);
  FadeBackAtStart(fadeIn);
  setVideoMode(VideoModeGraphics);
  AdvanceRecord(RecordHeaderSize);
  SetUpSound();
  RunScript();
  EndPresentation();
}

void EndPresentation() {
  FadeAwayAtEnd(fadeOut);
  ShutDownSound();
  setVideoMode(uint8_t(SavedVideoMode));
  FadeBackAtEnd(fadeOut);
  exitProgram(ExitCode);
}
