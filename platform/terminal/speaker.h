// The PC speaker on the host: square-wave tones on the host's audio output through SDL2,
// or, where the host has no audio device, a bell from whoever shows the program.
#pragma once
#include <cstddef>
#include <cstdint>

// Plays a square wave of `hz` for `ms` milliseconds and returns when it has been played;
// 0 Hz is silence of that length. Opens the audio device on first use. Without a device
// it rings the bell set below (once per audible tone) and still takes the duration.
void speakerPlay(uint16_t hz, uint16_t ms);

// The bell used when there is no audio device (null: none).
void speakerSetBell(void (*bell)());

// Whether tones go to an audio device; opens it on the first call.
bool speakerHasAudioDevice();

// Closes the audio device; the next tone opens it again.
void speakerClose();

// The number of samples of a tone of `ms` milliseconds at `rate` samples per second.
size_t squareWaveLength(uint16_t ms, int rate);

// Writes the tone's first min(capacity, squareWaveLength) samples: `amplitude` for the
// first half of each period, -`amplitude` for the second, each half-period boundary
// placed by exact integer arithmetic so the pitch does not drift. 0 Hz, or a pitch
// above half the rate (which the rate cannot carry), gives silence. Returns the count.
size_t squareWave(uint16_t hz, uint16_t ms, int rate, int16_t amplitude, int16_t* out, size_t capacity);
