// clipshow-play in a window: the presentation at its real speed, the screen scaled by a
// whole factor, the sound through the audio device.
#pragma once
#include "play/options.h"

// Starts SDL's video on a display someone can see. False, with the message on standard
// error, when there is none: no DISPLAY or WAYLAND_DISPLAY, or SDL could only draw
// offscreen. Asked before anything plays, so that no presentation runs unseen.
bool openDisplay();
// Lets go of the display when nothing is played after all.
void closeDisplay();

// Plays the presentation in `options` in a window, once openDisplay() has succeeded, and
// returns the exit code.
int playInWindow(const PlayOptions& options);
