// clipshow-play in a window: the presentation at its real speed, the screen scaled by a
// whole factor, the sound through the audio device.
#pragma once
#include "play/options.h"

// Plays the presentation in `options` in a window and returns the exit code.
int playInWindow(const PlayOptions& options);
