#include "player/sound.h"

#include "player/animation.h"
#include "player/player_state.h"
#include "player/read_block.h"
#include "presentation/presentation.h"

bool SoundsWhole;
bool SoundEnabled;
bool SoundLoaded;
Block SoundBuffer;
volatile uint16_t VoiceStatus;
Block DriverBlock;

namespace {

bool wholeSoundOut;  // a whole sound was started and not yet ended

// The driver image must begin on a paragraph; the spare paragraph leaves room behind the
// block's first boundary.
constexpr uint16_t DriverBlockBytes = DriverImageLength + DriverImageOffset;

// Only after function 8: the driver reads the buffer or the stream until then.
void releaseSoundBuffer() {
  if (blockValid(SoundBuffer)) freeBlock(SoundBuffer);
  SoundBuffer = Block{};
  if (wholeSoundOut) endWholeSound();
  wholeSoundOut = false;
}

// Loads up to `bytes` of data blocks from `position` and starts them. A presentation cut
// short hands the driver only what is there.
void loadAndStart(uint32_t position, uint16_t bytes) {
  DosHandle data = dosOpen(ProgramPath);
  if (data < 0) return;
  SoundBuffer = allocBlock(bytes);
  if (blockValid(SoundBuffer)) {
    uint32_t got = 0;
    if (dosSeek(data, position) >= 0) got = ReadBlock(data, SoundBuffer, bytes);
    if (got == 0)
      releaseSoundBuffer();
    else
      driverCallBuffer(DriverBlock, SoundBuffer, uint16_t(got));
  }
  dosClose(data);
}

}  // namespace

void ResetSoundState() {
  SoundsWhole = false;
  wholeSoundOut = false;
  SoundEnabled = false;
  SoundLoaded = false;
  SoundBuffer = Block{};
  VoiceStatus = 0;
  DriverBlock = Block{};
}

void SetUpSound() {
  SoundEnabled = true;
  DriverBlock = allocBlock(DriverBlockBytes);
  AdvanceRecord(DriverImageLength);
  if (!blockValid(DriverBlock)) {
    SoundEnabled = false;
    return;
  }
  int32_t got = -1;
  if (dosSeek(PresentationFile, PayloadBase) >= 0)
    got = dosRead(PresentationFile, DriverBlock, DriverImageOffset, DriverImageLength);
  // Half a driver must never be called.
  if (got != DriverImageLength) {
    freeBlock(DriverBlock);
    DriverBlock = Block{};
    SoundEnabled = false;
    return;
  }
  if (driverCall(DriverBlock, DriverInitialise) != 0) {
    SoundEnabled = false;
    return;
  }
  driverCallStatus(DriverBlock, &VoiceStatus);
}

void PlaySoundRecord() {
  if (SoundLoaded) {
    SoundLoaded = false;
    if (SoundEnabled) driverCall(DriverBlock, DriverStopOutput);
    releaseSoundBuffer();
  }
  SoundLoaded = true;
  uint32_t length = 0;
  if (PresentationFile >= 0 && dosSeek(PresentationFile, RecordFilePosition(1)) >= 0)
    length = ReadU32(PresentationFile);
  uint16_t load = length < SoundLoadLimit ? uint16_t(length) : SoundLoadLimit;
  if (PresentationFile >= 0) dosClose(PresentationFile);
  // A record too short to hold a file header has no data blocks to play.
  if (SoundEnabled && SoundsWhole && length > VocHeaderSize)
    wholeSoundOut = startWholeSound(DriverBlock, ProgramPath, RecordFilePosition(RecordHeaderSize + VocHeaderSize),
                                    length - VocHeaderSize);
  else if (SoundEnabled && load > VocHeaderSize)
    loadAndStart(RecordFilePosition(RecordHeaderSize + VocHeaderSize), load - VocHeaderSize);
  PresentationFile = dosOpen(ProgramPath);
  AdvanceRecord(RecordHeaderSize);
  AdvanceRecord(length);
}

void StopCurrentSound() {
  if (SoundEnabled) driverCall(DriverBlock, DriverStopOutput);
  if (SoundLoaded) releaseSoundBuffer();
  SoundLoaded = false;
}

void KeepSoundFed() {
  if (wholeSoundOut) feedWholeSound();
}

bool WaitForSoundEnd() {
  while (VoiceStatus != 0) {
    // Whatever becomes of the card, Esc still ends the presentation; another key stays
    // waiting, for the next animation to stop at.
    if (biosKeyBuffered() && uint8_t(biosKeyStatus()) == KeyEsc) {
      dosReadKey();
      return false;
    }
    KeepSoundFed();
    waitingForDevice();
  }
  return true;
}

void ShutDownSound() {
  if (!SoundEnabled) return;
  driverCall(DriverBlock, DriverStopOutput);
  if (SoundLoaded) releaseSoundBuffer();
  SoundLoaded = false;
  driverCall(DriverBlock, DriverTerminate);
  freeBlock(DriverBlock);
  DriverBlock = Block{};
  SoundEnabled = false;  // the driver is gone; a second shutdown finds nothing to do
}
