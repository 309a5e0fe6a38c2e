// Fades of the whole VGA palette through white or black at the start and the end of a
// presentation. They work on the DAC alone: screen memory and video mode are untouched.
#pragma once
#include <stdint.h>

#include "player/machine.h"
#include "presentation/presentation.h"

// The header's fade bytes are FadeMode values; any other value fades nothing.

constexpr uint8_t FadeSteps = 63;

// The DAC as read at start-up, the colours every fade-back returns to.
extern uint8_t ReferencePalette[PaletteBytes];
// What the fades step and write; carried from each fade-away to its fade-back.
extern uint8_t WorkingPalette[PaletteBytes];

// The first half of the start fade, on the text screen as the player finds it. Reads the
// reference palette when either fade is wanted.
void FadeAwayAtStart(uint8_t fadeIn, uint8_t fadeOut);
// The second half of the start fade, on the cleared text screen.
void FadeBackAtStart(uint8_t fadeIn);
// The first half of the end fade, on the last picture.
void FadeAwayAtEnd(uint8_t fadeOut);
// The second half of the end fade, on the restored text screen.
void FadeBackAtEnd(uint8_t fadeOut);

// The four stepping fades: 63 steps of at most one unit per component, each step written
// to the DAC right after a retrace begins, even once every component has arrived.
void FadeToWhite();
void FadeToBlack();
void FadeDownToReference();
void FadeUpToReference();

// The working palette to the DAC, from colour 0.
void WritePalette();
