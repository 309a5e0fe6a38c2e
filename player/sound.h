// Sound through the voice driver carried in the presentation: the driver loaded and
// initialised once, one sound record's data blocks in memory at a time, played in the
// background while the script goes on.
#pragma once
#include <stdint.h>

#include "formats/voc.h"
#include "player/machine.h"

enum DriverFunction : uint16_t {
  DriverInitialise = 3,
  DriverSetStatusAddress = 5,
  DriverStartOutput = 6,
  DriverStopOutput = 8,
  DriverTerminate = 9,
};

constexpr uint16_t SoundLoadLimit = 64000;  // bytes of one sound file loaded at most

// The presentation asks for every sound whole: its data blocks go to the machine from the
// file as they play, with no load limit.
extern bool SoundsWhole;

extern bool SoundEnabled;  // the driver is loaded and initialised
extern bool SoundLoaded;   // a sound record has been taken and not yet stopped
extern Block SoundBuffer;  // its data blocks, when they could be loaded
// Nonzero while output runs; the driver writes it from its interrupt.
extern volatile uint16_t VoiceStatus;
extern Block DriverBlock;  // the driver image from offset 16

void ResetSoundState();

// Loads the driver image from the payload base and initialises it; sound stays off,
// silently, when there is no memory for it or it does not initialise. Moves the record
// position past the driver image in every case.
void SetUpSound();
// For a sound record at the record position: stops and releases the sound before, loads
// this one's data blocks and starts output, and moves the record position past the record
// by its stated length.
void PlaySoundRecord();
// Stops output and releases the sound.
void StopCurrentSound();
// Returns true once the voice status word reads 0, false when Esc was pressed meanwhile.
bool WaitForSoundEnd();
// Keeps a whole sound's bytes ahead of the card; every wait of the player calls it.
void KeepSoundFed();
// Stops output, releases the sound, terminates the driver and releases it; nothing when
// sound is off.
void ShutDownSound();
