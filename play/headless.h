// clipshow-play without a display: the presentation on the virtual clock, its frames
// and its sound written to files.
#pragma once
#include "play/options.h"

// Plays the presentation in `options` headless and returns the exit code.
int playHeadless(const PlayOptions& options);
