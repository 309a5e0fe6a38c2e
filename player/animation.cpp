#include "player/animation.h"

#include "player/fine_clock.h"
#include "player/player_state.h"
#include "player/sound.h"
#include "presentation/presentation.h"

uint32_t AnimationOffset;

namespace {

const char* const StatusMessages[] = {
    "Everything seems ok",
    "Unknown error",
    "Out of memory",
    "Can't find file",
    "Can't make file (disk write-protected?)",
    "Not correct type of file",
    "File internally damaged",
    "Wrong resolution, not 320x200",
    "File too short",
    "Unable to write all of file",
    "Error during seek",
};
constexpr int16_t StatusMessageCount = sizeof StatusMessages / sizeof StatusMessages[0];
constexpr int16_t UnknownErrorIndex = 1;

const char NoVgaMessage[] = "Necesitas un monitor VGA o MCGA. Lo Siento...\n";

AnimStatus closeWith(DosHandle handle, AnimStatus status) {
  dosClose(handle);
  return status;
}

}  // namespace

const char* StatusMessage(AnimStatus status) {
  if (status >= 0) return StatusMessages[0];
  int32_t index = -int32_t(status);
  return index < StatusMessageCount ? StatusMessages[index] : StatusMessages[UnknownErrorIndex];
}

uint16_t KeyWaiting() { return biosKeyStatus(); }

int16_t KeepPlaying(int16_t frame, int16_t frameCount) {
  if (KeyWaiting() != 0) return 0;
  return frame < frameCount ? 1 : 0;
}

int32_t FrameDelay(int16_t speed) {
  if (speed <= 0) return 0;
  return int32_t(speed) * ClockUnitsPerSpeedUnit;
}

DosHandle OpenAnimation(const char* programPath, FliHeader& header) {
  DosHandle handle = dosOpen(programPath);
  if (handle < 0) return AnimCannotOpen;
  dosSeek(handle, AnimationOffset);
  if (ReadFliHeader(handle, header) != AnimOk) return closeWith(handle, AnimNotFli);
  return handle;
}

AnimStatus PlayAnimationOnce(const char* programPath) {
  StartFineTimer();
  FliHeader header;
  DosHandle handle = OpenAnimation(programPath, header);
  if (handle < 0) return AnimStatus(handle);
  int16_t frameCount = FliFrameCount(header);
  int16_t frame = 0;
  if (!KeepPlaying(frame, frameCount)) return closeWith(handle, AnimOk);
  AnimStatus status = ShowNextFrame(handle);
  if (status < 0) return closeWith(handle, status);
  frameShown();
  // The next deadline counts from the end of the last wait, so the time spent reading and
  // decoding a frame is part of the delay before the next.
  uint32_t lastWait = ReadClock();
  int32_t delay = FrameDelay(FliSpeed(header));
  for (;;) {
    ++frame;
    uint32_t deadline = lastWait + uint32_t(delay);
    frameDeadline(deadline);
    uint32_t now;
    for (;;) {
      if (!KeepPlaying(frame, frameCount)) return closeWith(handle, status);
      KeepSoundFed();
      now = ReadClock();
      if (int32_t(now - deadline) >= 0) break;
    }
    lastWait = now;
    status = ShowNextFrame(handle);
    if (status < 0) return closeWith(handle, status);
    frameShown();
  }
}

bool PlayAnimationRecord(const char* programPath) {
  AnimationOffset = RecordFilePosition(RecordHeaderSize);
  uint32_t dataLength = 0;
  uint8_t repeatCount = 0;
  if (PresentationFile >= 0 && dosSeek(PresentationFile, RecordFilePosition(0)) >= 0) {
    ReadByte(PresentationFile);
    dataLength = ReadU32(PresentationFile);
    int16_t repeat = ReadByte(PresentationFile);
    repeatCount = repeat < 0 ? 0 : uint8_t(repeat);
  }
  if (PresentationFile >= 0) dosClose(PresentationFile);
  PresentationFile = -1;

  if (videoMode() != VideoModeGraphics) {
    writeStdout(NoVgaMessage);
    ShutDownSound();
    exitProgram(1);
  }
  // Every repetition plays, whatever became of the one before; the last one's status is
  // the one reported.
  AnimStatus status = AnimOk;
  for (; repeatCount > 0; --repeatCount) status = PlayAnimationOnce(programPath);

  if (dosKeyWaiting() && dosReadKey() == KeyEsc) return false;
  if (status < 0) {
    writeStdout(StatusMessage(status));
    writeStdout("\n");
  }
  PresentationFile = dosOpen(programPath);
  AdvanceRecord(RecordHeaderSize);
  AdvanceRecord(dataLength);
  return true;
}
