#include "player/interpreter.h"

#include "player/animation.h"
#include "player/player_state.h"
#include "player/sound.h"
#include "presentation/presentation.h"

int16_t CurrentOp;

namespace {

int16_t readOp() {
  // A handle that could not be opened again, or a position past every file, reads as the
  // end of the file.
  if (RecordPastEnd || PresentationFile < 0) return -1;
  if (dosSeek(PresentationFile, RecordFilePosition(0)) < 0) return -1;
  return ReadByte(PresentationFile);
}

}  // namespace

void RunScript() {
  for (;;) {
    KeepSoundFed();
    CurrentOp = readOp();
    switch (CurrentOp) {
      case OpPlaySound: PlaySoundRecord(); break;
      case OpPlayAnimation:
        if (!PlayAnimationRecord(ProgramPath)) return;
        break;
      case OpStopSound:
        StopCurrentSound();
        AdvanceRecord(RecordHeaderSize);
        break;
      case OpWaitSound:
        if (!WaitForSoundEnd()) return;
        AdvanceRecord(RecordHeaderSize);
        break;
      default: return;
    }
  }
}
